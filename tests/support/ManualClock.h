#pragma once

#include "Base/Clock.h"
#include "Base/UTC.h"

#include <QTimeZone>

#include <map>
#include <memory>

// A clock that moves only when the test says so; due timers fire in time order.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), kUTC));
    ~ManualClock() override;

    QDateTime now() const override { return m_now; }
    std::unique_ptr<ClockTimer> schedule(double seconds, std::function<void()> fire) override;
    std::unique_ptr<ClockTimer> repeating(double seconds, std::function<void()> fire) override;

    // Moves time forward, firing every timer that falls due on the way.
    void advance(double seconds);
    void setNow(const QDateTime& now) { m_now = now; }
    int pendingTimers() const;

    struct Entry;

private:
    std::unique_ptr<ClockTimer> add(double seconds, bool repeat, std::function<void()> fire);
    QDateTime m_now;
    std::shared_ptr<std::multimap<qint64, std::shared_ptr<Entry>>> m_queue;
};
