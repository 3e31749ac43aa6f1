#pragma once

#include <QImage>
#include <QList>
#include <QString>

// Colours found in a copied image.
namespace ColorAnalyzer {

// One colour and its share of the image's sampled opaque pixels.
struct DominantColor {
    int red = 0;    // 0…255
    int green = 0;  // 0…255
    int blue = 0;   // 0…255
    double share = 0;  // 0…1

    // "#RRGGBB" in upper-case hexadecimal; also the colour's identity in lists.
    QString hex() const;
    // "rgb(r, g, b)".
    QString rgb() const;
    // The share in whole percent ("<1%" below one).
    QString shareLabel() const;

    bool operator==(const DominantColor&) const = default;
};

// At most `count` colours covering most of the image's opaque pixels, largest share first;
// none for an image without a pixel of at least half opacity.
QList<DominantColor> dominantColors(const QImage& image, int count);

// One line per colour: hex, rgb and share, aligned; no line break after the last.
QString report(const QList<DominantColor>& colors);

}  // namespace ColorAnalyzer
