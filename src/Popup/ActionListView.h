#pragma once

#include "Popup/PopupBlockView.h"

#include <QList>
#include <QSet>

#include <optional>

class PopupRowView;
class QVBoxLayout;

// The text action list: built-in actions, a divider, custom actions, the sequences, the
// ad-hoc prompt row and the remove row. Rows carry their row ids as object names.
class ActionListView final : public PopupBlockView {
    Q_OBJECT
public:
    ActionListView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field field) override;

    PopupRowView* row(const QString& id) const;
    // The first custom action's id, unless it is the first action of all (no divider on top).
    static std::optional<QString> firstCustomActionID(const QList<TextAction>& actions);

    static constexpr const char* kPromptRowID = "adhoc-prompt-row";
    static constexpr const char* kRemoveRowID = "remove-from-history";

private:
    void rebuild();
    void restate();
    PopupRowView* addRow(QVBoxLayout* into, PopupRowView* row, bool badged);
    void addActionRow(const TextAction& action);
    void addExpandableRow(const TextAction& action, const QStringList& languages);

    QVBoxLayout* m_layout;
    QList<PopupRowView*> m_rows;
    QSet<PopupRowView*> m_badged;  // rows that show "Auto" when armed
};
