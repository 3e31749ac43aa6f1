#include "Popup/ColorSwatch.h"

#include "Widgets/WidgetStyle.h"

#include <QPainter>

ColorSwatch::ColorSwatch(const ColorAnalyzer::DominantColor& color, int size, QWidget* parent)
    : QWidget(parent), m_color(color), m_size(size) {
    setObjectName(color.hex());
    setFixedSize(size, size);
}

QColor ColorSwatch::color() const {
    return QColor::fromRgb(std::clamp(m_color.red, 0, 255), std::clamp(m_color.green, 0, 255),
                           std::clamp(m_color.blue, 0, 255));
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(color());
    p.drawEllipse(r);
    QColor ring = WidgetStyle::primary();
    ring.setAlphaF(0.2);
    p.setPen(QPen(ring, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(0.25, 0.25, -0.25, -0.25));
}
