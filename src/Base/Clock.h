#pragma once

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class CancellationToken;

// A scheduled callback; destroying the handle cancels it.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Every timer of the program goes through a clock, so tests move time by hand
// (tests/support/ManualClock) instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    // Fires once after the given seconds, on the thread that scheduled it.
    virtual std::unique_ptr<ClockTimer> schedule(double seconds, std::function<void()> fire) = 0;
    // Fires every interval until cancelled.
    virtual std::unique_ptr<ClockTimer> repeating(double seconds, std::function<void()> fire) = 0;

    // Suspends a coroutine for the given seconds; returns false when the token was
    // cancelled first (the wait then ends at once).
    QCoro::Task<bool> sleep(double seconds, const CancellationToken* token = nullptr);
};
