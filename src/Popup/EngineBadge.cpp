#include "Popup/EngineBadge.h"

#include "Widgets/WidgetStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kPadH = 6;
constexpr int kPadV = 2;
}

EngineBadge::EngineBadge(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setObjectName(QStringLiteral("engine-badge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void EngineBadge::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    updateGeometry();
    update();
}

QSize EngineBadge::sizeHint() const {
    const QFontMetrics fm(WidgetStyle::caption2());
    return {fm.horizontalAdvance(m_text) + 2 * kPadH, fm.height() + 2 * kPadV};
}

void EngineBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(path, WidgetStyle::quaternary());
    p.setFont(WidgetStyle::caption2());
    p.setPen(WidgetStyle::secondary());
    p.drawText(r, Qt::AlignCenter, m_text);
}
