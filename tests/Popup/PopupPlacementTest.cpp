#include "Popup/PopupPlacement.h"

#include <gtest/gtest.h>

using PopupPlacement::Screen;

namespace {
// Two screens side by side, y-up; the main one has a 24-point panel at its top.
const Screen kMain{QRectF(0, 0, 1600, 1000), QRectF(0, 0, 1600, 976)};
const Screen kRight{QRectF(1600, 0, 1200, 900), QRectF(1600, 0, 1200, 900)};
const QList<Screen> kScreens{kMain, kRight};
}  // namespace

TEST(PopupPlacementTest, YAxisTranslationIsItsOwnInverse) {
    const QRectF primary(0, 0, 1600, 1000);  // Qt geometry of the primary screen
    const QRectF qtRect(100, 50, 280, 120);    // 50 below the top edge
    const QRectF up = PopupPlacement::toggledYAxis(qtRect, primary);
    EXPECT_EQ(up, QRectF(100, 1000 - 50 - 120, 280, 120));
    EXPECT_EQ(PopupPlacement::toggledYAxis(up, primary), qtRect);
    EXPECT_EQ(PopupPlacement::toggledYAxis(QPointF(5, 0), primary), QPointF(5, 1000));
}

TEST(PopupPlacementTest, AnchorIsRightOfAndBelowThePointer) {
    EXPECT_EQ(PopupPlacement::anchor(QPointF(500, 500)), QPointF(510, 488));
}

TEST(PopupPlacementTest, ClampsInsideTheVisibleFrame) {
    struct Case {
        const char* name;
        QSizeF size;
        QPointF topLeft;
        QRectF expected;
    };
    const QList<Case> cases = {
        {"fits: top-left at the anchor", {280, 120}, {510, 488}, {510, 368, 280, 120}},
        {"past the right edge", {280, 120}, {1500, 488}, {1600 - 280 - 4, 368, 280, 120}},
        {"below the bottom", {280, 120}, {510, 50}, {510, 4, 280, 120}},
        {"above the visible top", {280, 120}, {510, 999}, {510, 976 - 120 - 4, 280, 120}},
        {"left of the left edge", {280, 120}, {-20, 488}, {4, 368, 280, 120}},
        {"on the second screen", {280, 120}, {2700, 500}, {2800 - 280 - 4, 380, 280, 120}},
        // Lowering after raising: the right and top edges stay 4 inside.
        {"wider and taller than the screen", {2000, 1200}, {100, 500}, {1600 - 2000 - 4, 976 - 1200 - 4, 2000, 1200}},
        {"outside every screen: the main one", {280, 120}, {5000, 5000}, {1600 - 284, 976 - 124, 280, 120}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopupPlacement::clampedFrame(c.size, c.topLeft, false, {}, kScreens), c.expected) << c.name;
}

TEST(PopupPlacementTest, CornerAnchoredUsesTheScreenOfTheCurrentFrame) {
    const QSizeF size(300, 100);
    // Current frame on the right screen.
    EXPECT_EQ(PopupPlacement::clampedFrame(size, {10, 10}, true, QRectF(2000, 400, 280, 120), kScreens),
              QRectF(2800 - 14 - 300, 900 - 14 - 100, 300, 100));
    // Current frame nowhere: the main screen.
    EXPECT_EQ(PopupPlacement::clampedFrame(size, {10, 10}, true, QRectF(-900, -900, 10, 10), kScreens),
              QRectF(1600 - 14 - 300, 976 - 14 - 100, 300, 100));
}

TEST(PopupPlacementTest, WithoutScreensTheFrameIsUnclamped) {
    EXPECT_EQ(PopupPlacement::clampedFrame({280, 120}, {-50, 30}, true, {}, {}), QRectF(-50, -90, 280, 120));
}
