#include "Widgets/DividerView.h"

#include "Widgets/WidgetStyle.h"

#include <QPainter>

DividerView::DividerView(int verticalPadding, QWidget* parent) : QWidget(parent), m_padding(verticalPadding) {
    setObjectName(QStringLiteral("divider"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(1 + 2 * m_padding);
}

void DividerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = WidgetStyle::primary();
    c.setAlphaF(0.12);
    p.fillRect(QRect(0, m_padding, width(), 1), c);
}
