#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the popup goes on screen. Placement works in y-up screen coordinates:
// y grows upwards, with y = 0 at the bottom edge of the primary screen. Qt's coordinates
// (y downwards) are translated only by `toggledYAxis`.
namespace PopupPlacement {

// One screen, y-up: its whole frame and the part not taken by panels and docks.
struct Screen {
    QRectF frame;
    QRectF visibleFrame;
};

constexpr double kPointerOffsetX = 10;   // right of the pointer
constexpr double kPointerOffsetY = -12;  // below the pointer (y-up)
constexpr double kEdgeMargin = 4;
constexpr double kCornerInset = 14;

// The one translation between Qt's y-down and the placement's y-up coordinates; it is its own
// inverse. `primary` is the primary screen's geometry in Qt coordinates.
QRectF toggledYAxis(const QRectF& rect, const QRectF& primary);
QPointF toggledYAxis(const QPointF& point, const QRectF& primary);

// This display's pointer and screens through Qt, translated to y-up; the main screen first.
QPointF qtPointerLocation();
QList<Screen> qtScreens();

// The popup's top-left anchor for a pointer location.
QPointF anchor(const QPointF& pointer);

// The panel frame for a popup of `size`: at the top-right corner of the visible frame of
// the screen holding `currentFrame`'s centre when corner-anchored, else with its top-left
// at `topLeft`, kept 4 points inside the visible frame of the screen holding `topLeft`.
// The first screen in `screens` is the main one. Without screens the frame is unclamped.
QRectF clampedFrame(const QSizeF& size, const QPointF& topLeft, bool cornerAnchored, const QRectF& currentFrame,
                    const QList<Screen>& screens);

}  // namespace PopupPlacement
