#include "MenuBar/StatusIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

constexpr double kScale = 4;  // pixels per point for the pixel checks

int alphaAt(const QImage& image, double x, double y) {
    return qAlpha(image.pixel(int(x * kScale), int(y * kScale)));
}

void expectRect(const QRectF& actual, double x, double y, double w, double h) {
    EXPECT_NEAR(actual.x(), x, 1e-9);
    EXPECT_NEAR(actual.y(), y, 1e-9);
    EXPECT_NEAR(actual.width(), w, 1e-9);
    EXPECT_NEAR(actual.height(), h, 1e-9);
}

TEST(StatusIconTest, GeometryAtTheTraySizeAndTheTourSize) {
    // 15 points: 18.75 × 17.25, one sparkle.
    auto g = StatusIcon::geometry(15, false, false);
    EXPECT_DOUBLE_EQ(g.canvas.width(), 18.75);
    EXPECT_DOUBLE_EQ(g.canvas.height(), 17.25);
    const double t = 15 * 0.52;
    // Lower-left corner (w·0.84 − t/2, h·0.78 − t/2), measured from the bottom.
    expectRect(g.overlay, 18.75 * 0.84 - t / 2, 17.25 - (17.25 * 0.78 - t / 2) - t, t, t);
    expectRect(g.overlayCut, g.overlay.x() - 0.18 * t, g.overlay.y() - 0.18 * t, t * 1.36, t * 1.36);
    EXPECT_FALSE(g.smallSparkle);
    EXPECT_FALSE(g.badge);

    auto paused = StatusIcon::geometry(15, true, true);
    EXPECT_DOUBLE_EQ(paused.overlay.width(), 7.5);
    const double d = 15 * 0.42;
    ASSERT_TRUE(paused.badge);
    expectRect(*paused.badge, 18.75 * 0.84 - d / 2, 17.25 - (17.25 * 0.16 - d / 2) - d, d, d);
    expectRect(*paused.badgeCut, paused.badge->x() - 0.25 * d, paused.badge->y() - 0.25 * d, d * 1.5, d * 1.5);

    // 44 points: 55 × 50.6 with the second, smaller sparkle; none while paused.
    auto tour = StatusIcon::geometry(44, false, false);
    EXPECT_DOUBLE_EQ(tour.canvas.width(), 55);
    EXPECT_NEAR(tour.canvas.height(), 50.6, 1e-9);
    ASSERT_TRUE(tour.smallSparkle);
    const double b = 44 * 0.24;
    expectRect(*tour.smallSparkle, 55 * 0.93 - b / 2, 50.6 - (50.6 * 0.48 - b / 2) - b, b, b);
    EXPECT_FALSE(StatusIcon::geometry(44, false, true).smallSparkle);
    EXPECT_TRUE(StatusIcon::geometry(24, false, false).smallSparkle);
    EXPECT_FALSE(StatusIcon::geometry(23.9, false, false).smallSparkle);
}

TEST(StatusIconTest, DrawnPartsAndTheirClearMargins) {
    for (double p : {15.0, 44.0}) {
        SCOPED_TRACE(p);
        const QImage plain = StatusIcon::image(p, false, false, Qt::black, kScale);
        const QImage badged = StatusIcon::image(p, true, false, Qt::black, kScale);
        const QImage paused = StatusIcon::image(p, false, true, Qt::black, kScale);
        const auto g = StatusIcon::geometry(p, true, false);
        EXPECT_EQ(plain.size(), QSize(qRound(p * 1.25 * kScale), qRound(p * 1.15 * kScale)));

        // The sparkle's centre is drawn; the pause sign has a gap between its two bars.
        EXPECT_GT(alphaAt(plain, g.overlay.center().x(), g.overlay.center().y()), 200);
        const auto pg = StatusIcon::geometry(p, false, true);
        EXPECT_EQ(alphaAt(paused, pg.overlay.center().x(), pg.overlay.center().y()), 0);
        EXPECT_GT(alphaAt(paused, pg.overlay.left() + pg.overlay.width() * 0.25, pg.overlay.center().y()), 200);

        // A point of the clipboard's right edge inside the badge's margin: drawn without the
        // badge, cut out with it. The badge's centre is drawn.
        const double edgeX = p * (0.94 - 0.085 / 2), edgeY = p * 0.70;
        EXPECT_GT(alphaAt(plain, edgeX, edgeY), 200);
        EXPECT_EQ(alphaAt(badged, edgeX, edgeY), 0);
        EXPECT_GT(alphaAt(badged, g.badge->center().x(), g.badge->center().y()), 200);
        EXPECT_EQ(alphaAt(plain, g.badge->center().x(), g.badge->center().y()), 0);
        // Nothing is drawn in the canvas corner right of the clipboard, below the sparkle.
        EXPECT_EQ(alphaAt(plain, p * 1.22, p * 1.1), 0);
    }
    const auto g = StatusIcon::geometry(44, false, false);
    const QImage tour = StatusIcon::image(44, false, false, Qt::black, kScale);
    EXPECT_GT(alphaAt(tour, g.smallSparkle->center().x(), g.smallSparkle->center().y()), 200);
}

TEST(StatusIconTest, ScreenshotSheet) {
    // Every state at the tray's size and at the tour's size, on light and dark backgrounds.
    const QList<std::pair<bool, bool>> states = {{false, false}, {true, false}, {false, true}, {true, true}};
    const int cell = 260;
    QImage sheet(cell * states.size(), cell * 2, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int row = 0; row < 2; ++row) {
        const QColor background = row == 0 ? QColor(240, 240, 240) : QColor(40, 40, 40);
        const QColor ink = row == 0 ? Qt::black : Qt::white;
        for (int i = 0; i < states.size(); ++i) {
            const QRect area(i * cell, row * cell, cell, cell);
            painter.fillRect(area, background);
            const QImage small = StatusIcon::image(15, states[i].first, states[i].second, ink, 4);
            const QImage large = StatusIcon::image(44, states[i].first, states[i].second, ink, 4);
            painter.drawImage(QPointF(area.x() + 10, area.y() + 10), small);
            painter.drawImage(QPointF(area.x() + 10, area.y() + 90), large);
        }
    }
    painter.end();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("status-icon.png");
    ASSERT_TRUE(sheet.save(path));
    EXPECT_FALSE(QImage(path).isNull());
}

}  // namespace
