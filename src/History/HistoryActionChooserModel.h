#pragma once

#include "Actions/TextAction.h"
#include "Clipboard/ClipItem.h"
#include "History/StackActionChoice.h"

#include <QList>
#include <QString>

#include <optional>

// The picker's action chooser: the choices for one clip (or, with no clip, for the paste stack)
// and the highlighted one.
class HistoryActionChooserModel {
public:
    static const QString kFollowUpID;  // "history.continue-follow-up"
    // The chooser's first entry for a clip an action produced: a follow-up prompt on it.
    static const StackActionChoice& followUpChoice();
    // One entry per action, or per language of an action that has languages.
    static QList<StackActionChoice> flattenChoices(const QList<TextAction>& actions);

    bool isOpen() const { return m_choices.has_value(); }
    const std::optional<QList<StackActionChoice>>& choices() const { return m_choices; }
    int selection() const { return m_selection; }
    // The clip the chooser is open for; nothing for the stack.
    const std::optional<ClipItem>& item() const { return m_item; }
    // The highlighted choice, when there is one.
    std::optional<StackActionChoice> current() const;

    void open(QList<StackActionChoice> choices, std::optional<ClipItem> item);
    void close();
    void move(int step);

private:
    std::optional<QList<StackActionChoice>> m_choices;
    int m_selection = 0;
    std::optional<ClipItem> m_item;
};
