#include "Popup/RecordingDot.h"

#include "Widgets/PopupStyle.h"

#include <QPainter>
#include <QVariantAnimation>

RecordingDot::RecordingDot(QWidget* parent) : QWidget(parent), m_pulse(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("recording-dot"));
    setFixedSize(9, 9);
    // One ease-in-out fade down and back up, repeated: 0.9 s each way.
    m_pulse->setDuration(1800);
    m_pulse->setStartValue(1.0);
    m_pulse->setKeyValueAt(0.5, 0.35);
    m_pulse->setEndValue(1.0);
    m_pulse->setEasingCurve(QEasingCurve::InOutSine);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toDouble();
        update();
    });
}

void RecordingDot::showEvent(QShowEvent*) {
    if (m_pulsing) return;
    m_pulsing = true;
    m_pulse->start();
}

void RecordingDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(PopupStyle::red());
    p.drawEllipse(QRectF(rect()));
}
