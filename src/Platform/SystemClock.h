#pragma once

#include "Base/Clock.h"

// The real clock: wall time and precise Qt timers on the current thread's event loop.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::unique_ptr<ClockTimer> schedule(double seconds, std::function<void()> fire) override;
    std::unique_ptr<ClockTimer> repeating(double seconds, std::function<void()> fire) override;
};
