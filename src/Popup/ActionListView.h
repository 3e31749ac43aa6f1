#pragma once

#include "Popup/PopupBlock.h"

#include <QList>
#include <QSet>

#include <optional>

class PopupRow;
class QVBoxLayout;

// The text action list: built-in actions, a divider, custom actions, the sequences, the
// ad-hoc prompt row and the remove row. Rows carry their row ids as object names.
class ActionListView final : public PopupBlock {
    Q_OBJECT
public:
    ActionListView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field field) override;

    PopupRow* row(const QString& id) const;
    // The first custom action's id, unless it is the first action of all (no divider on top).
    static std::optional<QString> firstCustomActionID(const QList<TextAction>& actions);

    static constexpr const char* kPromptRowID = "adhoc-prompt-row";
    static constexpr const char* kRemoveRowID = "remove-from-history";

private:
    void rebuild();
    void restate();
    PopupRow* addRow(QVBoxLayout* into, PopupRow* row, bool badged);
    void addActionRow(const TextAction& action);
    void addExpandableRow(const TextAction& action, const QStringList& languages);

    QVBoxLayout* m_layout;
    QList<PopupRow*> m_rows;
    QSet<PopupRow*> m_badged;  // rows that show "Auto" when armed
};
