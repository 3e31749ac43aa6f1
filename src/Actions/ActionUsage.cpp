#include "Actions/ActionUsage.h"

#include "Platform/UserDefaults.h"

#include <QVariantMap>

#include <optional>

namespace ActionUsage {

namespace {

const QString kKey = QStringLiteral("actionUsageCounts");

// The stored counts, or none when nothing usable is stored.
std::optional<QVariantMap> stored(const UserDefaults& defaults) { return defaults.integerDictionary(kKey); }

}  // namespace

void record(const QString& key, UserDefaults& defaults) {
    QVariantMap counts = stored(defaults).value_or(QVariantMap());
    counts[key] = QVariant::fromValue<qint64>(counts.value(key).toLongLong() + 1);
    defaults.set(kKey, counts);
}

void clear(const QString& key, UserDefaults& defaults) {
    auto counts = stored(defaults);
    if (!counts || !counts->contains(key)) return;
    counts->remove(key);
    defaults.set(kKey, *counts);
}


qint64 count(const QString& key, const UserDefaults& defaults) {
    const auto counts = stored(defaults);
    return counts ? counts->value(key).toLongLong() : 0;
}

}  // namespace ActionUsage
