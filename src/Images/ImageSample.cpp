#include "Images/ImageSample.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

namespace ImageSample {

QImage decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();  // the first image only
}

QImage square(const QImage& image, int side) {
    if (image.isNull() || side <= 0) return {};
    QImage srgb = image;
    // An image tagged with another colour space is measured as it looks in sRGB.
    if (srgb.colorSpace().isValid() && srgb.colorSpace() != QColorSpace(QColorSpace::SRgb))
        srgb.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    // Scaling premultiplied pixels keeps transparent ones from bleeding their colour.
    srgb.convertTo(QImage::Format_RGBA8888_Premultiplied);
    QImage out = srgb.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.convertTo(QImage::Format_RGBA8888_Premultiplied);
    return out;
}

}  // namespace ImageSample
