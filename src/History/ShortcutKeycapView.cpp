#include "History/ShortcutKeycapView.h"

#include "Widgets/WidgetStyle.h"

#include <QPainter>
#include <QPainterPath>

ShortcutKeycapView::ShortcutKeycapView(const QString& key, bool highlighted, int size, qreal cornerRadius,
                               const QColor& highlightFill, QWidget* parent)
    : QWidget(parent), m_key(key), m_highlighted(highlighted), m_size(size), m_cornerRadius(cornerRadius),
      m_highlightFill(highlightFill) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ShortcutKeycapView::setKey(const QString& key) {
    m_key = key;
    update();
}

void ShortcutKeycapView::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    update();
}

void ShortcutKeycapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_key, m_highlighted, m_cornerRadius, m_highlightFill);
}

void ShortcutKeycapView::paint(QPainter& p, const QRectF& rect, const QString& key, bool highlighted, qreal cornerRadius,
                           const QColor& highlightFill) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = WidgetStyle::accent();
    QColor fill = accent;
    fill.setAlphaF(0.20);
    QPainterPath cap;
    cap.addRoundedRect(rect, cornerRadius, cornerRadius);
    p.fillPath(cap, highlighted ? highlightFill : fill);
    p.setFont(WidgetStyle::font(9, QFont::Bold));
    p.setPen(highlighted ? QColor(Qt::white) : accent);
    p.drawText(rect, Qt::AlignCenter, key.toUpper());
    p.restore();
}
