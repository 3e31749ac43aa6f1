#include "Popup/PopupTiming.h"

#include "Platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace PopupTiming {

namespace {
constexpr double kFallback = 2.5;
constexpr double kMin = 1;
constexpr double kMax = 30;
}  // namespace

double current(const UserDefaults& defaults) {
    const QVariant stored = defaults.value(QStringLiteral("popupStaySeconds"));
    // Only a stored number counts; a string (or anything else) falls back silently.
    double seconds = 0;
    switch (stored.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        seconds = stored.toDouble();
        break;
    default:
        return kFallback;
    }
    if (!std::isfinite(seconds) || seconds <= 0) return kFallback;
    return std::clamp(seconds, kMin, kMax);
}

double current() { return current(UserDefaults::standard()); }

QList<double> choices() { return {1, 1.5, 2.5, 4, 6, 10}; }

QString label(double seconds) {
    const QString number = seconds == std::floor(seconds) && std::isfinite(seconds)
                               ? QString::number(qint64(seconds))
                               : QString::number(seconds, 'g', 15);
    return number + QStringLiteral(" second") + (seconds == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace PopupTiming
