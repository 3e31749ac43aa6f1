#include "Platform/RecognitionImage.h"

#include <QColor>
#include <QPainter>

namespace RecognitionImage {

namespace {

// Whether the visible pixels are light on average, each weighted by its opacity.
bool visibleIsLight(const QImage& rgba) {
    double weight = 0;
    double light = 0;
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgba.constScanLine(y));
        for (int x = 0; x < rgba.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha == 0) continue;
            // Unpremultiplied grey, as the eye sees the pixel's own colour.
            light += alpha * qGray(qUnpremultiply(row[x]));
            weight += alpha;
        }
    }
    return weight > 0 && light / weight >= 128;
}

}  // namespace

QImage gray(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_Grayscale8);
    const QImage rgba = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage flat(rgba.size(), QImage::Format_RGB32);
    flat.fill(visibleIsLight(rgba) ? Qt::black : Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, rgba);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace RecognitionImage
