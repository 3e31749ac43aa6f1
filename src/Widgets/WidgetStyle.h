#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The look every window shares, in one place: its fonts (pixel sizes on the application
// font's family) and its semantic colours, on the light popover material.
namespace WidgetStyle {

// The application font's family at `pixels`, with the weight given; `monospaced` takes the
// system's fixed-width family.
QFont font(int pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// The caption and caption-2 text styles.
QFont caption();
QFont caption2();

QColor primary();
QColor secondary();
QColor tertiary();
QColor quaternary();
QColor accent();
QColor green();
QColor red();
QColor orange();
QColor material();  // the popup's background

// Sets the application font to DejaVu Sans (13 px) unless the desktop theme gave one, so
// sizes measured from fonts are stable.
void ensureApplicationFont();

// A plain, non-selectable text label.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// Sets a widget's text colour through its palette.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace WidgetStyle
