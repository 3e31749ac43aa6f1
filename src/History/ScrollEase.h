#pragma once

#include <QDateTime>
#include <QPointer>

#include <memory>

class Clock;
class ClockTimer;
class QScrollBar;

// Moves a scroll bar to a value with an ease-out over a short time, frame by frame on the
// injectable clock (so tests step it by hand). A new target takes over from where the bar is.
class ScrollEase {
public:
    ScrollEase(Clock& clock, QScrollBar* bar, double seconds);
    ~ScrollEase();

    // The value is kept within the bar's range; without animation the bar jumps there.
    void scrollTo(int value, bool animated);
    bool isRunning() const;

private:
    void step();

    Clock& m_clock;
    QPointer<QScrollBar> m_bar;
    double m_seconds;
    std::unique_ptr<ClockTimer> m_timer;
    QDateTime m_start;
    int m_from = 0;
    int m_to = 0;
};
