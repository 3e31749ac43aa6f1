#include "Popup/RecordingDot.h"

#include "Widgets/WidgetStyle.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace {

// Out over the first half of the cycle and back over the second, each half eased in and out
// on its own, so the fade slows to a stop at both turns.
qreal outAndBack(qreal progress) {
    const qreal half = progress < 0.5 ? progress * 2 : (1 - progress) * 2;
    static const QEasingCurve eased(QEasingCurve::InOutSine);
    return eased.valueForProgress(half);
}

}  // namespace

RecordingDot::RecordingDot(QWidget* parent) : QWidget(parent), m_pulse(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("recording-dot"));
    setFixedSize(9, 9);
    // A fade down to 0.35 and back up, repeated: 0.9 s each way.
    m_pulse->setDuration(1800);
    m_pulse->setStartValue(1.0);
    m_pulse->setEndValue(0.35);
    QEasingCurve curve;
    curve.setCustomType(outAndBack);
    m_pulse->setEasingCurve(curve);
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
    p.setBrush(WidgetStyle::red());
    p.drawEllipse(QRectF(rect()));
}
