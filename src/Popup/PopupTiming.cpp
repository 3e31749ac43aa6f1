#include "Popup/PopupTiming.h"

#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace PopupTiming {

double current(const UserDefaults& defaults) { return StoredSettings::real(StoredSettings::Key::popupStaySeconds, defaults); }

QList<double> choices() { return {1, 1.5, 2.5, 4, 6, 10}; }

QString label(double seconds) {
    const QString number = seconds == std::floor(seconds) && std::isfinite(seconds)
                               ? QString::number(qint64(seconds))
                               : QString::number(seconds, 'g', 15);
    return number + QStringLiteral(" second") + (seconds == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace PopupTiming
