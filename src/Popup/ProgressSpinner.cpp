#include "Popup/ProgressSpinner.h"

#include "Widgets/WidgetStyle.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace { constexpr int kSpokes = 8; }

ProgressSpinner::ProgressSpinner(int size, QWidget* parent)
    : QWidget(parent), m_size(size), m_turn(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    m_turn->setStartValue(0);
    m_turn->setEndValue(kSpokes);
    m_turn->setDuration(800);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const int step = v.toInt() % kSpokes;
        if (step != m_step) { m_step = step; update(); }
    });
}

void ProgressSpinner::showEvent(QShowEvent*) { m_turn->start(); }
void ProgressSpinner::hideEvent(QHideEvent*) { m_turn->stop(); }

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double outer = m_size / 2.0 - 1;
    const double inner = outer * 0.45;
    for (int i = 0; i < kSpokes; ++i) {
        QColor c = WidgetStyle::primary();
        const int age = (m_step - i + kSpokes) % kSpokes;
        c.setAlphaF(1.0 - 0.8 * age / double(kSpokes));
        p.setPen(QPen(c, std::max(1.5, m_size / 8.0), Qt::SolidLine, Qt::RoundCap));
        const double a = 2 * M_PI * i / kSpokes - M_PI / 2;
        p.drawLine(QPointF(std::cos(a) * inner, std::sin(a) * inner), QPointF(std::cos(a) * outer, std::sin(a) * outer));
    }
}
