#include "Clipboard/HistoryRetention.h"

#include "Platform/UserDefaults.h"

namespace HistoryRetention {

QMap<QString, QString> rules(UserDefaults& defaults) {
    QMap<QString, QString> out;
    const auto dict = defaults.dictionary(QString::fromLatin1(kDefaultsKey));
    if (!dict) return out;
    for (auto it = dict->cbegin(); it != dict->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString) return {};
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

Rules load(UserDefaults& defaults) {
    Rules out;
    const auto stored = rules(defaults);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const auto kind = ClipKind::fromRawValue(it.key());
        const auto period = RetentionPeriod::fromRawValue(it.value());
        if (kind && period) out.insert_or_assign(*kind, *period);
    }
    return out;
}

void set(std::optional<RetentionPeriod> period, ClipKind kind, UserDefaults& defaults) {
    const auto stored = rules(defaults);
    QVariantMap dict;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) dict.insert(it.key(), it.value());
    if (period) dict.insert(kind.rawValue(), period->rawValue());
    else dict.remove(kind.rawValue());
    defaults.set(QString::fromLatin1(kDefaultsKey), dict);
}

}  // namespace HistoryRetention
