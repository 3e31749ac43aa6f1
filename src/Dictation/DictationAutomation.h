#pragma once

#include <QString>

class UserDefaults;

// The post-dictation steps, stored under "dictationAutomationSteps" as "copy", "paste" or
// "action:" plus an action id, each prefixed "off:" while switched off.
namespace DictationAutomation {

// Removes every step that runs the action, switched on or off; writes only when one went.
void removeSteps(const QString& actionID, UserDefaults& defaults);

}  // namespace DictationAutomation
