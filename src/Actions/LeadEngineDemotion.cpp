#include "Actions/LeadEngineDemotion.h"

#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"

#include <QVariantMap>

namespace LeadEngineDemotion {

namespace {

const QString kKey = QStringLiteral("envelopeEngineDemotions");

// The stored counts; an empty dictionary when absent or of another shape.
QVariantMap stored(const UserDefaults& defaults) { return defaults.integerDictionary(kKey).value_or(QVariantMap()); }

const Logger& log() {
    static const Logger logger(QStringLiteral("executor"));
    return logger;
}

}  // namespace

EngineList providers(const TextAction& action, const EngineList& chain) {
    if (action.pinnedEngine) {
        for (const auto& engine : chain)
            if (engine && engine->id() == *action.pinnedEngine) return {engine};
    }
    return chain;
}

qint64 leadMissCount(const QString& actionID, const UserDefaults& defaults) {
    return stored(defaults).value(actionID).toLongLong();
}

void recordLeadOutcome(const QString& actionID, bool leadWon, UserDefaults& defaults) {
    QVariantMap counts = stored(defaults);
    const qint64 count = leadWon ? 0 : counts.value(actionID).toLongLong() + 1;
    counts[actionID] = QVariant::fromValue<qint64>(count);
    defaults.set(kKey, counts);
    if (!leadWon && count == kThreshold)
        log().info(QStringLiteral("Action %1: preferred engine missed %2 runs in a row \u2014 it loses the lead here")
                       .arg(actionID)
                       .arg(kThreshold));
}

void clearDemotion(const QString& actionID, UserDefaults& defaults) {
    QVariantMap counts = stored(defaults);
    if (!counts.contains(actionID)) return;
    counts.remove(actionID);
    defaults.set(kKey, counts);
}


EngineList runOrder(const TextAction& action, const EngineList& engines, const QString& displayTitle,
                    const UserDefaults& defaults) {
    if (!action.envelope || engines.size() < 2 || leadMissCount(action.id, defaults) < kThreshold) return engines;
    log().info(QStringLiteral("%1: leading with %2 (preferred engine keeps missing on this action)")
                   .arg(displayTitle, engines[1]->displayName()));
    EngineList rotated(engines.begin() + 1, engines.end());
    rotated.push_back(engines.front());
    return rotated;
}

}  // namespace LeadEngineDemotion
