#include "MenuBar/StatusIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace StatusIcon {
namespace {

// A rectangle given y-up from the bottom-left corner, turned into top-left coordinates.
QRectF fromBottomLeft(double x, double y, double w, double h, double canvasHeight) {
    return QRectF(x, canvasHeight - y - h, w, h);
}

QRectF grown(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by); }

// A four-pointed star with curved sides filling the square.
QPainterPath sparkle(const QRectF& r) {
    const QPointF c = r.center();
    const double hw = r.width() / 2, hh = r.height() / 2;
    const double k = 0.18;  // how far the waist pulls in toward the centre
    QPainterPath p;
    p.moveTo(c.x(), c.y() - hh);
    p.quadTo(c.x() + hw * k, c.y() - hh * k, c.x() + hw, c.y());
    p.quadTo(c.x() + hw * k, c.y() + hh * k, c.x(), c.y() + hh);
    p.quadTo(c.x() - hw * k, c.y() + hh * k, c.x() - hw, c.y());
    p.quadTo(c.x() - hw * k, c.y() - hh * k, c.x(), c.y() - hh);
    p.closeSubpath();
    return p;
}

// Two upright bars.
QPainterPath pauseSign(const QRectF& r) {
    const double w = r.width() * 0.34, h = r.height() * 0.9, radius = w * 0.3;
    const double top = r.top() + (r.height() - h) / 2;
    QPainterPath p;
    p.addRoundedRect(QRectF(r.left() + r.width() * 0.08, top, w, h), radius, radius);
    p.addRoundedRect(QRectF(r.right() - r.width() * 0.08 - w, top, w, h), radius, radius);
    return p;
}

QPainterPath circle(const QRectF& r) {
    QPainterPath p;
    p.addEllipse(r);
    return p;
}

// A shape scaled from its square into a bigger one around the same centre.
QPainterPath scaledInto(const QPainterPath& path, const QRectF& from, const QRectF& to) {
    QTransform t;
    t.translate(to.center().x(), to.center().y());
    t.scale(to.width() / from.width(), to.height() / from.height());
    t.translate(-from.center().x(), -from.center().y());
    return t.map(path);
}

void cutAndDraw(QPainter& painter, const QPainterPath& shape, const QRectF& square, const QRectF& cut,
                const QColor& color) {
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.fillPath(scaledInto(shape, square, cut), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillPath(shape, color);
}

void drawClipboard(QPainter& painter, const QRectF& box, double pointSize, const QColor& color) {
    const double line = pointSize * 0.085;
    const QRectF board = box.adjusted(line / 2, box.height() * 0.09 + line / 2, -line / 2, -line / 2);
    QPen pen(color, line);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(board, pointSize * 0.14, pointSize * 0.14);
    painter.setPen(Qt::NoPen);
    // The clip at the top.
    const QRectF clip(box.center().x() - box.width() * 0.22, box.top(), box.width() * 0.44, box.height() * 0.17);
    painter.setBrush(color);
    painter.drawRoundedRect(clip, pointSize * 0.05, pointSize * 0.05);
    // Three list rows: a dot and a line each.
    const double rowGap = board.height() * 0.2;
    const double firstRow = board.top() + board.height() * 0.36;
    for (int i = 0; i < 3; ++i) {
        const double y = firstRow + i * rowGap;
        const double dot = line * 1.1;
        painter.drawEllipse(QRectF(board.left() + board.width() * 0.2 - dot / 2, y - dot / 2, dot, dot));
        painter.drawRoundedRect(QRectF(board.left() + board.width() * 0.36, y - line / 2, board.width() * 0.42, line),
                                line / 2, line / 2);
    }
}

}  // namespace

Geometry geometry(double pointSize, bool badged, bool paused) {
    Geometry g;
    const double w = pointSize * 1.25, h = pointSize * 1.15;
    g.canvas = QSizeF(w, h);
    g.clipboard = fromBottomLeft(pointSize * 0.06, 0, pointSize * 0.88, pointSize * 1.1, h);
    const double t = pointSize * (paused ? 0.5 : 0.52);
    g.overlay = fromBottomLeft(w * 0.84 - t / 2, h * 0.78 - t / 2, t, t, h);
    g.overlayCut = grown(g.overlay, 0.18 * t);
    if (!paused && pointSize >= 24) {
        const double b = pointSize * 0.24;
        g.smallSparkle = fromBottomLeft(w * 0.93 - b / 2, h * 0.48 - b / 2, b, b, h);
        g.smallSparkleCut = grown(*g.smallSparkle, 0.18 * b);
    }
    if (badged) {
        const double d = pointSize * 0.42;
        g.badge = fromBottomLeft(w * 0.84 - d / 2, h * 0.16 - d / 2, d, d, h);
        g.badgeCut = grown(*g.badge, 0.25 * d);
    }
    return g;
}

QImage image(double pointSize, bool badged, bool paused, const QColor& color, double devicePixelRatio) {
    const Geometry g = geometry(pointSize, badged, paused);
    const QSize pixels(qRound(g.canvas.width() * devicePixelRatio), qRound(g.canvas.height() * devicePixelRatio));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawClipboard(painter, g.clipboard, pointSize, color);
    const QPainterPath overlay = paused ? pauseSign(g.overlay) : sparkle(g.overlay);
    cutAndDraw(painter, overlay, g.overlay, g.overlayCut, color);
    if (g.smallSparkle) cutAndDraw(painter, sparkle(*g.smallSparkle), *g.smallSparkle, *g.smallSparkleCut, color);
    if (g.badge) cutAndDraw(painter, circle(*g.badge), *g.badge, *g.badgeCut, color);
    painter.end();
    return image;
}

double pointSizeFitting(double side) { return std::min(side / 1.25, side / 1.15); }

}  // namespace StatusIcon
