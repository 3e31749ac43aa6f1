#include "Images/ImageStats.h"

#include "Images/ImageSample.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ImageStats {

namespace {

constexpr int kSide = 128;

QString nameForHue(double angle) {
    if (angle < 15) return QStringLiteral("red");
    if (angle < 45) return QStringLiteral("orange");
    if (angle < 70) return QStringLiteral("yellow");
    if (angle < 160) return QStringLiteral("green");
    if (angle < 200) return QStringLiteral("cyan");
    if (angle < 250) return QStringLiteral("blue");
    if (angle < 290) return QStringLiteral("purple");
    if (angle < 330) return QStringLiteral("magenta");
    return QStringLiteral("red");
}

qint64 percent(double measure) { return qint64(std::round(measure * 100)); }  // halves away from zero

}  // namespace

std::optional<Stats> analyze(const QImage& image) {
    const QImage sample = ImageSample::square(image, kSide);
    if (sample.isNull()) return std::nullopt;
    constexpr double radians = std::numbers::pi / 180;
    double brightnessSum = 0, squareSum = 0, saturationSum = 0, sinSum = 0, cosSum = 0, warm = 0, cool = 0;
    int opaque = 0, transparent = 0;
    for (int y = 0; y < kSide; ++y) {
        const uchar* row = sample.constScanLine(y);
        for (int x = 0; x < kSide; ++x) {
            const uchar* p = row + 4 * x;
            if (p[3] < 128) {
                ++transparent;
                continue;
            }
            ++opaque;
            const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
            const double lum = std::sqrt(0.299 * r * r + 0.587 * g * g + 0.114 * b * b);
            brightnessSum += lum;
            squareSum += lum * lum;
            const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
            if (hi == 0) continue;
            const double sat = (hi - lo) / hi;
            saturationSum += sat;
            if (sat <= 0) continue;
            const double span = hi - lo;
            double hue = hi == r ? 60 * std::fmod((g - b) / span, 6.0)
                         : hi == g ? 60 * ((b - r) / span + 2)
                                   : 60 * ((r - g) / span + 4);
            if (hue < 0) hue += 360;
            sinSum += sat * std::sin(hue * radians);
            cosSum += sat * std::cos(hue * radians);
            if (hue < 70 || hue >= 330)
                warm += sat;
            else if (hue >= 110 && hue < 310)
                cool += sat;
        }
    }
    if (opaque == 0) return std::nullopt;

    Stats s;
    s.pixelWidth = image.width();
    s.pixelHeight = image.height();
    s.brightness = brightnessSum / opaque;
    s.contrast = std::sqrt(std::max(0.0, squareSum / opaque - s.brightness * s.brightness));
    s.saturation = saturationSum / opaque;
    s.transparentShare = double(transparent) / (kSide * kSide);
    if (s.saturation < 0.05) {
        s.hueName = s.warmth = QStringLiteral("neutral");
        return s;
    }
    const double concentration =
        std::hypot(sinSum, cosSum) / std::max(saturationSum, std::numeric_limits<double>::epsilon());
    if (concentration < 0.25) {
        s.hueName = QStringLiteral("mixed");
    } else {
        double angle = std::atan2(sinSum, cosSum) / radians;
        if (angle < 0) angle += 360;
        s.hueDegrees = int(std::round(angle)) % 360;
        s.hueName = nameForHue(angle);
    }
    s.warmth = warm > 1.5 * cool ? QStringLiteral("warm")
               : cool > 1.5 * warm ? QStringLiteral("cool")
                                   : QStringLiteral("neutral");
    return s;
}

QString report(const Stats& s) {
    const auto line = [](const char* label, const QString& value) {
        return QString::fromLatin1(label).leftJustified(12) + value;
    };
    QString size = QStringLiteral("%1 \u00D7 %2").arg(s.pixelWidth).arg(s.pixelHeight);
    const double megapixels = double(s.pixelWidth) * s.pixelHeight / 1'000'000;
    if (megapixels >= 1) size += QString::asprintf(" (%.1f MP)", megapixels);
    const QString brightness = s.brightness < 0.35 ? QStringLiteral("dark")
                               : s.brightness > 0.65 ? QStringLiteral("light")
                                                     : QStringLiteral("medium");
    const QString contrast = s.contrast < 0.1 ? QStringLiteral("low")
                             : s.contrast < 0.25 ? QStringLiteral("moderate")
                                                 : QStringLiteral("high");
    const QString saturation = s.saturation < 0.05 ? QStringLiteral("grayscale")
                               : s.saturation < 0.3 ? QStringLiteral("muted")
                               : s.saturation < 0.6 ? QStringLiteral("moderate")
                                                    : QStringLiteral("vivid");
    QString hue = s.hueName;
    if (s.hueDegrees) hue += QStringLiteral(" (%1\u00B0)").arg(*s.hueDegrees);
    const QString opacity = s.transparentShare >= 0.01
                                ? QString::number(std::max<qint64>(1, percent(s.transparentShare))) +
                                      QStringLiteral("% transparent")
                                : QStringLiteral("opaque");
    return QStringList{line("Size", size),
                       line("Brightness", QStringLiteral("%1% \u2014 ").arg(percent(s.brightness)) + brightness),
                       line("Contrast", contrast + QStringLiteral(" (%1%)").arg(percent(s.contrast))),
                       line("Saturation", QStringLiteral("%1% \u2014 ").arg(percent(s.saturation)) + saturation),
                       line("Hue", hue), line("Warmth", s.warmth), line("Opacity", opacity)}
        .join(QLatin1Char('\n'));
}

}  // namespace ImageStats
