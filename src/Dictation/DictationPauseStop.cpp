#include "Dictation/DictationPauseStop.h"

#include "Dictation/DictationSegments.h"
#include "Platform/UserDefaults.h"

#include <algorithm>

namespace DictationPauseStop {

double threshold(const UserDefaults& defaults) {
    const std::optional<double> stored = DictationSegments::finiteNumber(defaults, kSecondsKey);
    return stored ? std::clamp(*stored, 1.5, 3.0) : 2.0;
}

QList<double> choices() { return {1.5, 2, 2.5, 3}; }

QString label(double seconds) { return DictationSegments::label(seconds); }

}  // namespace DictationPauseStop
