#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

// Speech timing of one listening session: when speech was last heard (uptime seconds) and
// whether a final result has arrived, without which no pause counts.
struct DictationPausePolicy {
    std::optional<double> lastSpeechAt;
    bool isArmed = false;
};

// The pause-stop setting: a session stops by itself after the speaker paused this long.
namespace DictationPauseStop {

inline const QString kEnabledKey = QStringLiteral("dictationPauseStop");
inline const QString kSecondsKey = QStringLiteral("dictationPauseSeconds");

// The stored length when it is a finite number, kept within 1.5 … 3; else 2.
double threshold(const UserDefaults& defaults);
QList<double> choices();
QString label(double seconds);

}  // namespace DictationPauseStop
