#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace testing_support {

// The image as the PNG file a copy of it carries.
inline QByteArray pngBytes(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace testing_support
