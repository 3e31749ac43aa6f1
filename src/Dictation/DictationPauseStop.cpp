#include "Dictation/DictationPauseStop.h"

#include "Dictation/DictationSegments.h"
#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"

#include <algorithm>

namespace DictationPauseStop {

double threshold(const UserDefaults& defaults) {
    return StoredSettings::real(kSecondsKey, defaults);
}

QList<double> choices() { return {1.5, 2, 2.5, 3}; }

QString label(double seconds) { return DictationSegments::label(seconds); }

}  // namespace DictationPauseStop
