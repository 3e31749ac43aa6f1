#pragma once

#include <QImage>

namespace RecognitionImage {

// The image as 8-bit grey for a text recogniser. Transparent pixels have no colour of their own:
// they are laid over white, or over black when what is visible is light (light text), so text
// on a transparent background stays in contrast instead of reading as black on black.
QImage gray(const QImage& image);

}  // namespace RecognitionImage
