#pragma once

#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace testing_support {

// Runs what is queued on the event loop (coroutines resumed by signals continue there).
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Moves a manual clock on in steps, letting woken coroutines run after each step, so a
// timer that re-arms itself from a coroutine fires once per step.
inline void advanceInSteps(ManualClock& clock, double seconds, double step = 1.0) {
    double left = seconds;
    while (left > 1e-9) {
        const double d = left < step ? left : step;
        clock.advance(d);
        drainEvents();
        left -= d;
    }
}

// Spins the event loop until the condition holds: for work that really happens elsewhere
// (a server of our own, the thread pool), never for timers. False after the limit.
// Between looks it sleeps in the event loop, woken by events or a short tick, so a waiting
// test leaves the processor to the work it waits for (tests run side by side).
inline bool spinUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!condition()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace testing_support
