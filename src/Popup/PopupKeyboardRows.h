#pragma once

#include "Actions/TextAction.h"
#include "Popup/PopupModel.h"

#include <QList>
#include <QString>

#include <optional>

// The actions phase's rows as the arrow keys walk them: each action (and, under an expanded
// one, its languages), each sequence, the prompt row and, for a history item, the remove row.
class PopupKeyboardRows {
public:
    struct Row {
        QString id;
        std::optional<TextAction> action;
        std::optional<QString> language;
        bool isRemove = false;
        bool isPrompt = false;
        std::optional<PopupModel::SequenceItem> sequence;
    };

    explicit PopupKeyboardRows(PopupModel& model);

    QList<Row> rows() const;
    // Moves the selection one row up (-1) or down (+1), stopping at the ends; with none
    // selected, down picks the first row and up the last. False when there is no row.
    bool move(int step);
    // The selected row, when it is still listed.
    std::optional<Row> selected() const;
    // Opens the languages of an action under its row, selecting the first, or closes them.
    void toggleLanguages(const TextAction& action);

private:
    PopupModel& m_model;
};
