#pragma once

#include "Base/Clock.h"

#include <QString>

class UserDefaults;

// One line about the last thing a run did, for the diagnostics report: "lastRun" in the user
// defaults, as the UTC time in ISO 8601, a space and the text.
namespace RunRecord {

void stamp(const QString& text, const Clock& clock, UserDefaults& defaults);

}  // namespace RunRecord
