#include "Clipboard/HistoryGroupTitles.h"

#include "Platform/UserDefaults.h"

#include <algorithm>

namespace {

const QString kKey = QStringLiteral("historyGroupTitles");

bool codePointLess(const QString& a, const QString& b) { return a.toStdU32String() < b.toStdU32String(); }

}  // namespace

namespace HistoryGroupTitles {

ClipGrouping::Titles stored(const UserDefaults& defaults) {
    ClipGrouping::Titles out;
    const auto dictionary = defaults.dictionary(kKey);
    if (!dictionary) return out;
    for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString) return {};
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

void remember(const ClipGrouping::Titles& titles, UserDefaults& defaults) {
    ClipGrouping::Titles current = stored(defaults);
    bool changed = false;
    for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
        if (current.contains(it.key())) continue;
        current.insert(it.key(), it.value());
        changed = true;
    }
    if (current.size() > kMaxEntries) {
        QStringList keys = current.keys();
        std::sort(keys.begin(), keys.end(), codePointLess);
        for (const QString& key : keys) {
            if (current.size() <= kMaxEntries) break;
            if (titles.contains(key)) continue;
            current.remove(key);
            changed = true;
        }
    }
    if (!changed) return;
    QVariantMap out;
    for (auto it = current.cbegin(); it != current.cend(); ++it) out.insert(it.key(), it.value());
    defaults.set(kKey, out);
}

}  // namespace HistoryGroupTitles
