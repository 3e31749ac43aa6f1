#include "Images/ColorAnalyzer.h"

#include <cmath>

namespace ColorAnalyzer {

QString DominantColor::hex() const {
    return QString::asprintf("#%02X%02X%02X", red, green, blue);
}

QString DominantColor::rgb() const {
    return QStringLiteral("rgb(%1, %2, %3)").arg(red).arg(green).arg(blue);
}

QString DominantColor::shareLabel() const {
    const double percent = std::round(share * 100);  // halves away from zero
    if (percent < 1) return QStringLiteral("<1%");
    return QString::number(qint64(percent)) + QLatin1Char('%');
}

}  // namespace ColorAnalyzer
