#pragma once

#include "Actions/TextAction.h"
#include "Clipboard/ClipItem.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

// The paste stack of the picker's Stack mode: the text clips in the order they were added, and
// the actions every one of them offers (asked of the host whenever the stack changes).
class HistoryPickerStackModel {
public:
    using ActionsFor = std::function<QList<TextAction>(const QList<ClipItem>&)>;

    explicit HistoryPickerStackModel(ActionsFor actionsFor);

    const QList<ClipItem>& clips() const { return m_clips; }
    // The actions offered for the whole stack.
    const QList<TextAction>& actions() const { return m_actions; }
    bool isEmpty() const { return m_clips.isEmpty(); }
    // A clip's place in the stack, from 1; nothing when it is not stacked.
    std::optional<int> order(const ClipItem& clip) const;

    // Adds the clip, or takes it out when stacked; false for no clip or an image.
    bool toggle(const std::optional<ClipItem>& clip);
    // Moves the stacked clip `id` by `step` places; false when it did not move.
    bool move(const QUuid& id, int step);
    void clear();

private:
    const ActionsFor m_actionsFor;
    QList<ClipItem> m_clips;
    QList<TextAction> m_actions;
};
