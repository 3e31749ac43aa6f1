#include "Actions/ActionUsage.h"

#include "Platform/UserDefaults.h"

#include <QVariantMap>

#include <optional>

namespace ActionUsage {

namespace {

const QString kKey = QStringLiteral("actionUsageCounts");

bool isInteger(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

// The stored counts, or none when nothing usable is stored.
std::optional<QVariantMap> stored() {
    const auto dict = UserDefaults::standard().dictionary(kKey);
    if (!dict) return std::nullopt;
    for (const QVariant& v : *dict)
        if (!isInteger(v)) return std::nullopt;
    return dict;
}

}  // namespace

void record(const QString& key) {
    QVariantMap counts = stored().value_or(QVariantMap());
    counts[key] = QVariant::fromValue<qint64>(counts.value(key).toLongLong() + 1);
    UserDefaults::standard().set(kKey, counts);
}

void clear(const QString& key) {
    auto counts = stored();
    if (!counts || !counts->contains(key)) return;
    counts->remove(key);
    UserDefaults::standard().set(kKey, *counts);
}

qint64 count(const QString& key) {
    const auto counts = stored();
    return counts ? counts->value(key).toLongLong() : 0;
}

}  // namespace ActionUsage
