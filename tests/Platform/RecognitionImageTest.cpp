#include "Platform/RecognitionImage.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// A 4×1 image: a transparent pixel, a half-transparent one and two opaque ones of `ink`.
QImage inkOnTransparent(QColor ink) {
    QImage image(4, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QColor half = ink;
    half.setAlphaF(0.5);
    image.setPixelColor(1, 0, half);
    image.setPixelColor(2, 0, ink);
    image.setPixelColor(3, 0, ink);
    return image;
}

TEST(RecognitionImage, TransparencyIsLaidOverABackgroundThatContrastsWithTheInk) {
    struct Case {
        const char* name;
        QColor ink;
        int background;  // the grey the transparent pixel becomes
    } cases[] = {
        {"dark text", QColor(20, 20, 20), 255},
        {"light text", QColor(240, 240, 240), 0},
        {"black text", Qt::black, 255},
        {"white text", Qt::white, 0},
    };
    for (const auto& c : cases) {
        const QImage gray = RecognitionImage::gray(inkOnTransparent(c.ink));
        ASSERT_EQ(gray.format(), QImage::Format_Grayscale8) << c.name;
        const uchar* row = gray.constScanLine(0);
        EXPECT_EQ(row[0], c.background) << c.name;
        EXPECT_NEAR(row[2], qGray(c.ink.rgb()), 1) << c.name;
        // Half the ink over the background: between the two.
        EXPECT_NEAR(row[1], (c.background + qGray(c.ink.rgb())) / 2, 2) << c.name;
    }
}

TEST(RecognitionImage, OpaqueImagesAreOnlyTurnedGrey) {
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixelColor(0, 0, QColor(10, 200, 30));
    image.setPixelColor(1, 0, QColor(250, 250, 250));
    const QImage gray = RecognitionImage::gray(image);
    EXPECT_EQ(gray, image.convertToFormat(QImage::Format_Grayscale8));
    // A fully transparent image has nothing visible: white, as a blank page.
    QImage empty(3, 3, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    EXPECT_EQ(RecognitionImage::gray(empty).pixelColor(1, 1), QColor(Qt::white));
}

}  // namespace
