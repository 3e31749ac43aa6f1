#pragma once

#include "Actions/TextAction.h"
#include "Providers/LLMProvider.h"

#include <QString>

class UserDefaults;

// Per smart action, how many outcomes in a row came from an engine other than the lead, kept
// under "envelopeEngineDemotions"; at three misses the lead is tried last until it wins again.
namespace LeadEngineDemotion {

constexpr qint64 kThreshold = 3;

// The engines for an action: only the first engine with the pinned id, else the whole chain.
EngineList providers(const TextAction& action, const EngineList& chain);

qint64 leadMissCount(const QString& actionID, const UserDefaults& defaults);
void recordLeadOutcome(const QString& actionID, bool leadWon, UserDefaults& defaults);
void clearDemotion(const QString& actionID, UserDefaults& defaults);

// The order to run a smart action in: the lead moves to the end once it keeps missing.
// `displayTitle` names the run in the log line.
EngineList runOrder(const TextAction& action, const EngineList& engines, const QString& displayTitle,
                    const UserDefaults& defaults);

}  // namespace LeadEngineDemotion
