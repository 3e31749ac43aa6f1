#include "Images/ColorAnalyzer.h"
#include "Images/ImageStats.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage flat(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Columns of colours across a 64-pixel-wide image (the colour sample's own width, so nothing blends).
QImage columns(const QList<std::pair<int, QColor>>& widths, int side = 64) {
    QImage image(side, side, QImage::Format_ARGB32);
    QPainter painter(&image);
    int x = 0;
    for (const auto& [width, color] : widths) {
        painter.fillRect(x, 0, width, side, color);
        x += width;
    }
    return image;
}

}  // namespace

TEST(ColorAnalyzerReport, FlatColourIsOneLineAtFullShare) {
    const auto colors = ColorAnalyzer::dominantColors(flat(300, 200, QColor(255, 128, 0)), 5);
    ASSERT_EQ(colors.size(), 1);
    EXPECT_EQ(colors[0], (ColorAnalyzer::DominantColor{255, 128, 0, 1.0}));
    EXPECT_EQ(ColorAnalyzer::report(colors), QStringLiteral("#FF8000  rgb(255, 128, 0)    \u2014 100%"));
}

TEST(ColorAnalyzerReport, SharesFollowAreasLargestFirst) {
    const auto colors = ColorAnalyzer::dominantColors(columns({{16, Qt::blue}, {48, Qt::red}}), 5);
    ASSERT_EQ(colors.size(), 2);
    EXPECT_EQ(colors[0].hex(), "#FF0000");
    EXPECT_DOUBLE_EQ(colors[0].share, 0.75);
    EXPECT_EQ(colors[1].hex(), "#0000FF");
    EXPECT_EQ(ColorAnalyzer::report(colors), QStringLiteral("#FF0000  rgb(255, 0, 0)      \u2014  75%\n"
                                                            "#0000FF  rgb(0, 0, 255)      \u2014  25%"));
}

TEST(ColorAnalyzerReport, NearColoursMergeByShare) {
    // 195 and 215 fall into different buckets but lie 20 apart: one colour, the mean of the two.
    const auto colors = ColorAnalyzer::dominantColors(columns({{32, QColor(195, 0, 0)}, {32, QColor(215, 0, 0)}}), 5);
    ASSERT_EQ(colors.size(), 1);
    EXPECT_EQ(colors[0].hex(), "#CD0000");
    EXPECT_DOUBLE_EQ(colors[0].share, 1.0);
}

// A white page with a dark block, as a screenshot of a text is: the page reads as pure white.
TEST(ColorAnalyzerReport, AWhitePageIsPureWhite) {
    QImage page = flat(400, 100, Qt::white);
    QPainter(&page).fillRect(40, 30, 120, 40, QColor(30, 30, 30));
    const auto colors = ColorAnalyzer::dominantColors(page, 5);
    ASSERT_FALSE(colors.isEmpty());
    EXPECT_EQ(colors[0].hex(), "#FFFFFF") << ColorAnalyzer::report(colors).toStdString();
    EXPECT_EQ(ColorAnalyzer::dominantColors(flat(400, 100, Qt::white), 5).value(0).hex(), "#FFFFFF");
}

TEST(ColorAnalyzerReport, TinyShareIsBelowOnePercent) {
    QImage image = flat(64, 64, Qt::white);
    for (int i = 0; i < 20; ++i) image.setPixelColor(i, 10, Qt::blue);
    const auto colors = ColorAnalyzer::dominantColors(image, 5);
    ASSERT_EQ(colors.size(), 2);
    EXPECT_EQ(colors[1].hex(), "#0000FF");
    EXPECT_TRUE(ColorAnalyzer::report(colors).endsWith(QStringLiteral("\u2014  <1%")));
}

TEST(ColorAnalyzerReport, TransparencyAndCount) {
    // Below half opacity nothing counts; at 128 the stored premultiplied (darker) colour does.
    EXPECT_TRUE(ColorAnalyzer::dominantColors(flat(10, 10, QColor(255, 0, 0, 127)), 5).isEmpty());
    EXPECT_TRUE(ColorAnalyzer::dominantColors(QImage(), 5).isEmpty());
    const auto half = ColorAnalyzer::dominantColors(flat(10, 10, QColor(255, 0, 0, 128)), 5);
    ASSERT_EQ(half.size(), 1);
    EXPECT_EQ(half[0].hex(), "#800000");
    EXPECT_EQ(ColorAnalyzer::report({}), QString());

    // Eight flat colours far apart, of growing widths: the five widest, widest first.
    const QList<QColor> eight{Qt::black, Qt::white, Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow};
    QList<std::pair<int, QColor>> strips;
    for (int i = 0; i < 8; ++i) strips.append({i < 7 ? i + 4 : 15, eight[i]});  // 4 … 10, then 15: 64 columns
    const auto five = ColorAnalyzer::dominantColors(columns(strips), 5);
    ASSERT_EQ(five.size(), 5);
    QStringList hexes;
    for (const auto& c : five) hexes << c.hex();
    EXPECT_EQ(hexes, (QStringList{"#FFFF00", "#FF00FF", "#00FFFF", "#0000FF", "#00FF00"}));
}

TEST(ImageStatsReport, RedSquareHasAllSevenLines) {
    const auto stats = ImageStats::analyze(flat(100, 100, Qt::red));
    ASSERT_TRUE(stats);
    EXPECT_EQ(ImageStats::report(*stats), QStringLiteral("Size        100 \u00D7 100\n"
                                                         "Brightness  55% \u2014 medium\n"
                                                         "Contrast    low (0%)\n"
                                                         "Saturation  100% \u2014 vivid\n"
                                                         "Hue         red (0\u00B0)\n"
                                                         "Warmth      warm\n"
                                                         "Opacity     opaque"));
}

TEST(ImageStatsReport, SizeHueAndNeutralCases) {
    const auto blue = ImageStats::analyze(flat(1920, 1080, Qt::blue));
    ASSERT_TRUE(blue);
    const QStringList blueLines = ImageStats::report(*blue).split('\n');
    EXPECT_EQ(blueLines[0], QStringLiteral("Size        1920 \u00D7 1080 (2.1 MP)"));
    EXPECT_EQ(blueLines[4], QStringLiteral("Hue         blue (240\u00B0)"));
    EXPECT_EQ(blueLines[5], QStringLiteral("Warmth      cool"));
    EXPECT_EQ(ImageStats::report(*ImageStats::analyze(flat(800, 600, Qt::blue))).split('\n')[0],
              QStringLiteral("Size        800 \u00D7 600"));

    // Equal red and cyan halves: no clear hue, and warm and cool weigh the same.
    const auto mixed = ImageStats::analyze(columns({{64, Qt::red}, {64, Qt::cyan}}, 128));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->hueName, "mixed");
    EXPECT_FALSE(mixed->hueDegrees);
    EXPECT_EQ(mixed->warmth, "neutral");

    // Grey, and black and white: no saturation, so no hue and no warmth.
    for (const QImage& image : {flat(50, 50, QColor(128, 128, 128)), columns({{64, Qt::black}, {64, Qt::white}}, 128)}) {
        const auto grey = ImageStats::analyze(image);
        ASSERT_TRUE(grey);
        EXPECT_EQ(grey->hueName, "neutral");
        EXPECT_EQ(grey->warmth, "neutral");
        EXPECT_FALSE(grey->hueDegrees);
        EXPECT_TRUE(ImageStats::report(*grey).contains(QStringLiteral("Saturation  0% \u2014 grayscale")));
    }
    const auto black = ImageStats::analyze(flat(8, 8, Qt::black));
    ASSERT_TRUE(black);
    EXPECT_EQ(black->brightness, 0);
    EXPECT_TRUE(ImageStats::report(*black).contains(QStringLiteral("Brightness  0% \u2014 dark")));

    // A hue of 14.6° shows 15° but is still named red.
    const auto reddish = ImageStats::analyze(flat(16, 16, QColor::fromHsvF(14.6 / 360, 1, 1)));
    ASSERT_TRUE(reddish);
    EXPECT_EQ(reddish->hueName, "red");
    EXPECT_EQ(reddish->hueDegrees, 15);
}

TEST(ImageStatsReport, TransparencyShares) {
    EXPECT_FALSE(ImageStats::analyze(flat(128, 128, Qt::transparent)));
    struct Case {
        int transparentPixels;
        QString opacity;
    };
    for (const Case& c : {Case{256, "2% transparent"}, Case{164, "1% transparent"}, Case{100, "opaque"}}) {
        QImage image = flat(128, 128, Qt::green);
        for (int i = 0; i < c.transparentPixels; ++i) image.setPixelColor(i % 128, i / 128, Qt::transparent);
        const auto stats = ImageStats::analyze(image);
        ASSERT_TRUE(stats);
        EXPECT_EQ(ImageStats::report(*stats).split('\n').last(), QStringLiteral("Opacity     ") + c.opacity)
            << c.transparentPixels;
    }
}
