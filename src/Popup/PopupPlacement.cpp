#include "Popup/PopupPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace PopupPlacement {
namespace {

// Half-open, so every point belongs to exactly one screen: a point on the top or right edge belongs
// to the neighbouring screen.
bool contains(const QRectF& rect, const QPointF& p) {
    return p.x() >= rect.left() && p.x() < rect.left() + rect.width() && p.y() >= rect.top() &&
           p.y() < rect.top() + rect.height();
}

QRectF qtPrimaryGeometry() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry();
    return {};
}

std::optional<Screen> screenContaining(const QPointF& p, const QList<Screen>& screens) {
    for (const Screen& s : screens)
        if (contains(s.frame, p)) return s;
    if (!screens.isEmpty()) return screens.front();
    return std::nullopt;
}

}  // namespace

QRectF toggledYAxis(const QRectF& rect, const QRectF& primary) {
    // In QRectF, top() is the smallest y: the bottom edge in y-up terms, the top in y-down.
    const double pivot = primary.top() + primary.bottom();
    return QRectF(rect.left(), pivot - rect.top() - rect.height(), rect.width(), rect.height());
}

QPointF toggledYAxis(const QPointF& point, const QRectF& primary) {
    return toggledYAxis(QRectF(point, QSizeF(0, 0)), primary).topLeft();
}

QPointF anchor(const QPointF& pointer) { return pointer + QPointF(kPointerOffsetX, kPointerOffsetY); }

QRectF clampedFrame(const QSizeF& size, const QPointF& topLeft, bool cornerAnchored, const QRectF& currentFrame,
                    const QList<Screen>& screens) {
    const double w = size.width();
    const double h = size.height();
    if (cornerAnchored) {
        if (auto screen = screenContaining(currentFrame.center(), screens)) {
            const QRectF& v = screen->visibleFrame;
            const double maxX = v.left() + v.width();
            const double maxY = v.top() + v.height();
            return QRectF(maxX - kCornerInset - w, maxY - kCornerInset - h, w, h);
        }
    }
    const auto screen = screenContaining(topLeft, screens);
    if (!screen) return QRectF(topLeft.x(), topLeft.y() - h, w, h);
    const QRectF& v = screen->visibleFrame;
    const double minX = v.left(), maxX = v.left() + v.width();
    const double minY = v.top(), maxY = v.top() + v.height();
    // Lowering after raising: a popup larger than the screen keeps its right and top edges inside.
    double x = std::max(topLeft.x(), minX + kEdgeMargin);
    x = std::min(x, maxX - w - kEdgeMargin);
    double y = std::max(topLeft.y() - h, minY + kEdgeMargin);
    y = std::min(y, maxY - h - kEdgeMargin);
    return QRectF(x, y, w, h);
}

QPointF qtPointerLocation() { return toggledYAxis(QPointF(QCursor::pos()), qtPrimaryGeometry()); }

QList<Screen> qtScreens() {
    QList<Screen> screens;
    const QRectF primary = qtPrimaryGeometry();
    QList<QScreen*> all = QGuiApplication::screens();
    // The primary screen is the main one and comes first.
    std::stable_partition(all.begin(), all.end(),
                          [](QScreen* s) { return s == QGuiApplication::primaryScreen(); });
    for (QScreen* s : all)
        screens.append({toggledYAxis(QRectF(s->geometry()), primary), toggledYAxis(QRectF(s->availableGeometry()), primary)});
    return screens;
}

}  // namespace PopupPlacement
