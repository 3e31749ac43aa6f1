#pragma once

#include "Clipboard/ClipItem.h"

#include <QList>
#include <QUuid>

// Cheap change tests over clip lists for the picker's memos and reactions.
namespace HistoryListIdentity {

// Two lists are the same list when they share their storage: the store's list detaches on
// every change while a copy of it is held, so this is an exact and cheap change test.
inline bool same(const QList<ClipItem>& a, const QList<ClipItem>& b) {
    return a.size() == b.size() && a.constData() == b.constData();
}

inline QList<QUuid> idsOf(const QList<ClipItem>& items) {
    QList<QUuid> out;
    out.reserve(items.size());
    for (const ClipItem& c : items) out.append(c.id);
    return out;
}

}  // namespace HistoryListIdentity
