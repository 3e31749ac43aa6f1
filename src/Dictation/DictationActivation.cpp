#include "Dictation/DictationActivation.h"

#include "Platform/StoredSettings.h"

#include <QVariant>

namespace DictationActivationMode {

QString storedValue(DictationActivation mode) {
    return mode == DictationActivation::hold ? QStringLiteral("hold") : QStringLiteral("toggle");
}

DictationActivation read(const UserDefaults& defaults) {
    return StoredSettings::string(kKey, defaults) == QStringLiteral("hold") ? DictationActivation::hold
                                                                           : DictationActivation::toggle;
}

QString help(DictationActivation mode) {
    if (mode == DictationActivation::toggle)
        return QStringLiteral(
            "Press the shortcut to start recording, press it again to stop and choose where the transcript goes.");
    return QStringLiteral("Hold the shortcut down while you speak, and release to stop. A quick tap (under ") +
           QString::number(qRound(kLatchThresholdSeconds * 1000)) +
           QStringLiteral(" ms) keeps recording instead — press the shortcut again to stop that one — so a brush of "
                          "the key can't leave you with an empty transcript.");
}

}  // namespace DictationActivationMode
