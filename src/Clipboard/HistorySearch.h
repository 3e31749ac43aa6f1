#pragma once

#include "Clipboard/ClipItem.h"

#include <QList>
#include <QString>

#include <vector>

class TextSignatureCache;

// The history's search rule: a clip is found when its text (or, for an image, its recognised
// text) holds the trimmed query, ignoring letter case; a blank query finds every clip. Safe
// to call from any thread (the picker searches a snapshot off the main thread). The texts'
// signatures, kept in `signatures`, rule most texts out without a scan.
namespace HistorySearch {

// The clips of `items` the query finds, in order.
QList<ClipItem> in(const QList<ClipItem>& items, const QString& query, TextSignatureCache& signatures);
// For each of `items`, whether `in` keeps it (every one for a blank query): what the
// ranking is handed so that it need not look for the phrase in every text again.
std::vector<bool> hitsIn(const QList<ClipItem>& items, const QString& query, TextSignatureCache& signatures);
// The items whose hit is set, in order.
QList<ClipItem> hitItems(const QList<ClipItem>& items, const std::vector<bool>& hits);

}  // namespace HistorySearch
