#include "Dictation/DictationHoldPolicy.h"

DictationHoldPolicy::Outcome DictationHoldPolicy::press(DictationActivation mode, bool isActive, double now) {
    if (mode == DictationActivation::toggle) {
        m_pressedAt.reset();
        return isActive ? Outcome::stop : Outcome::start;
    }
    if (isActive) return m_pressedAt ? Outcome::ignore : Outcome::stop;  // a repeat, or the end of a latched session
    m_pressedAt = now;
    return Outcome::start;
}

DictationHoldPolicy::Outcome DictationHoldPolicy::release(DictationActivation mode, bool isActive, double now) {
    if (!m_pressedAt) return Outcome::ignore;
    const double held = now - *m_pressedAt;
    m_pressedAt.reset();
    if (mode == DictationActivation::hold && isActive)
        return held >= DictationActivationMode::kLatchThresholdSeconds ? Outcome::stop : Outcome::latch;
    return Outcome::ignore;
}
