#pragma once

#include <QString>

class UserDefaults;

// How the dictate shortcut works: press to start and again to stop, or hold while speaking.
enum class DictationActivation { toggle, hold };

namespace DictationActivationMode {
inline const QString kKey = QStringLiteral("dictationActivation");
constexpr double kLatchThresholdSeconds = 0.35;

QString storedValue(DictationActivation mode);
// "hold" is hold; anything else (absent, another text, not a text) is toggle.
DictationActivation read(const UserDefaults& defaults);
QString help(DictationActivation mode);
}  // namespace DictationActivationMode
