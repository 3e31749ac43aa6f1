#pragma once

#include <QImage>
#include <QString>

#include <optional>

// Size, brightness, contrast, saturation, hue, warmth and transparency of an image, with a
// plain-word verdict for each.
namespace ImageStats {

struct Stats {
    int pixelWidth = 0;
    int pixelHeight = 0;
    double brightness = 0;  // 0…1
    double contrast = 0;    // standard deviation of the brightness
    double saturation = 0;  // 0…1
    std::optional<int> hueDegrees;  // 0…359; none without a clear hue
    QString hueName;                // a hue's name, "mixed" or "neutral"
    QString warmth;                 // "warm", "cool" or "neutral"
    double transparentShare = 0;    // 0…1

    bool operator==(const Stats&) const = default;
};

// None for a null image or one without a pixel of at least half opacity.
std::optional<Stats> analyze(const QImage& image);

// Seven labelled lines; no line break after the last.
QString report(const Stats& stats);

}  // namespace ImageStats
