#pragma once

#include <QByteArray>
#include <QImage>

// The pixels the image reports look at: a decoded copy, and a small square sample of it.
namespace ImageSample {

// The first image in the bytes; a null image when they are not one.
QImage decode(const QByteArray& bytes);

// The whole image smoothly scaled to side × side whatever its aspect ratio, in sRGB, as
// red, green, blue and premultiplied alpha bytes. Null when the image is.
QImage square(const QImage& image, int side);

}  // namespace ImageSample
