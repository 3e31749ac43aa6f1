#include "Clipboard/HistorySearch.h"

#include "Base/TextUtil.h"
#include "Clipboard/CaselessFinder.h"

#include <algorithm>

namespace HistorySearch {

QList<ClipItem> in(const QList<ClipItem>& items, const QString& query, TextSignatureCache& signatures) {
    if (TextUtil::trimmedWhitespaceAndNewlines(query).isEmpty()) return items;
    return hitItems(items, hitsIn(items, query, signatures));
}

std::vector<bool> hitsIn(const QList<ClipItem>& items, const QString& query, TextSignatureCache& signatures) {
    const QString q = TextUtil::trimmedWhitespaceAndNewlines(query);
    if (q.isEmpty()) return std::vector<bool>(size_t(items.size()), true);
    const CaselessFinder finder(q);
    std::vector<const QString*> texts;
    texts.reserve(size_t(items.size()));
    for (const auto& clip : items) texts.push_back(clip.searchedText());
    std::vector<bool> hits = finder.mayBeInEach(texts, signatures);
    for (size_t i = 0; i < hits.size(); ++i)
        if (hits[i]) hits[i] = texts[i] && finder.isIn(*texts[i]);
    return hits;
}

QList<ClipItem> hitItems(const QList<ClipItem>& items, const std::vector<bool>& hits) {
    QList<ClipItem> out;
    out.reserve(qsizetype(std::count(hits.begin(), hits.end(), true)));
    for (qsizetype i = 0; i < items.size(); ++i)
        if (hits[size_t(i)]) out.append(items[i]);
    return out;
}

}  // namespace HistorySearch
