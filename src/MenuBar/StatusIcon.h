#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The program's icon, drawn in code: a clipboard with a list, a sparkle (or a pause sign)
// cut into its top-right corner, and a dot at the bottom right while an override is active.
// Single colour on a clear background, like a template image.
namespace StatusIcon {

// Where each part goes, in logical pixels with the origin at the top-left corner.
struct Geometry {
    QSizeF canvas;                    // pointSize × 1.25 by pointSize × 1.15
    QRectF clipboard;                 // the clipboard's bounding box
    QRectF overlay;                   // the sparkle or the pause sign
    QRectF overlayCut;                // the clear margin around it
    std::optional<QRectF> smallSparkle, smallSparkleCut;  // from 24 points on, not paused
    std::optional<QRectF> badge, badgeCut;
};

Geometry geometry(double pointSize, bool badged, bool paused);

// The icon at `pointSize`, rendered for the device pixel ratio.
QImage image(double pointSize, bool badged, bool paused, const QColor& color = Qt::black,
             double devicePixelRatio = 1.0);

// The largest point size whose canvas fits into a square icon of `side` pixels.
double pointSizeFitting(double side);

}  // namespace StatusIcon
