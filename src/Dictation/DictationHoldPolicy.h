#pragma once

#include "Dictation/DictationActivation.h"

#include <optional>

// Turns the dictate shortcut's key-down and key-up into what happens to the session. Times are
// monotonic uptime seconds.
class DictationHoldPolicy {
public:
    enum class Outcome { start, stop, latch, ignore };

    Outcome press(DictationActivation mode, bool isActive, double now);
    Outcome release(DictationActivation mode, bool isActive, double now);

    std::optional<double> pressedAt() const { return m_pressedAt; }

private:
    std::optional<double> m_pressedAt;
};
