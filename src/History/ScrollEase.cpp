#include "History/ScrollEase.h"

#include "Base/Clock.h"

#include <QScrollBar>

#include <cmath>

namespace {
constexpr double kFrame = 1.0 / 60.0;
}

ScrollEase::ScrollEase(Clock& clock, QScrollBar* bar, double seconds) : m_clock(clock), m_bar(bar), m_seconds(seconds) {}

ScrollEase::~ScrollEase() = default;

bool ScrollEase::isRunning() const { return m_timer && m_timer->isActive(); }

void ScrollEase::scrollTo(int value, bool animated) {
    if (!m_bar) return;
    m_to = qBound(m_bar->minimum(), value, m_bar->maximum());
    m_from = m_bar->value();
    if (!animated || m_from == m_to || m_seconds <= 0) {
        m_timer.reset();
        m_bar->setValue(m_to);
        return;
    }
    m_start = m_clock.now();
    if (!isRunning()) m_timer = m_clock.repeating(kFrame, [this] { step(); });
}

void ScrollEase::step() {
    if (!m_bar) {
        m_timer.reset();
        return;
    }
    const double t = qMin(1.0, m_start.msecsTo(m_clock.now()) / 1000.0 / m_seconds);
    if (t >= 1.0 - 1e-6) {
        m_bar->setValue(qBound(m_bar->minimum(), m_to, m_bar->maximum()));
        m_timer.reset();
        return;
    }
    const double eased = 1.0 - std::pow(1.0 - t, 3.0);
    m_bar->setValue(m_from + int(std::lround((m_to - m_from) * eased)));
}
