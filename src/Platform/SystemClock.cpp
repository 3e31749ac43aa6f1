#include "Platform/SystemClock.h"

#include "Base/CancellationToken.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace {
class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer(double seconds, bool repeat, std::function<void()> fire) : m_fire(std::move(fire)) {
        m_timer.setSingleShot(!repeat);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(int(std::max(0.0, std::round(seconds * 1000.0))));
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto fire = m_fire;  // the callback may destroy this handle
            if (fire) fire();
        });
        m_timer.start();
    }
    void cancel() override {
        m_timer.stop();
        m_fire = nullptr;
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};
}  // namespace

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

std::unique_ptr<ClockTimer> SystemClock::schedule(double seconds, std::function<void()> fire) {
    return std::make_unique<QtClockTimer>(seconds, false, std::move(fire));
}

std::unique_ptr<ClockTimer> SystemClock::repeating(double seconds, std::function<void()> fire) {
    return std::make_unique<QtClockTimer>(seconds, true, std::move(fire));
}

namespace {
// Emits once, from a clock callback or a cancellation, whichever comes first.
class Waker : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;
Q_SIGNALS:
    void woke();
};
}  // namespace

QCoro::Task<bool> Clock::sleep(double seconds, const CancellationToken* token) {
    if (token && token->isCancelled()) co_return false;
    Waker waker;
    bool done = false;
    auto timer = schedule(seconds, [&waker, &done] {
        if (done) return;
        done = true;
        Q_EMIT waker.woke();
    });
    CancellationToken::Subscription sub;
    if (token) {
        sub = token->onCancel([&waker, &done] {
            if (done) return;
            done = true;
            waker.cancelled = true;
            // Deliver from the event loop: a cancel may come from inside another coroutine.
            QMetaObject::invokeMethod(&waker, [&waker] { Q_EMIT waker.woke(); }, Qt::QueuedConnection);
        });
    }
    co_await qCoro(&waker, &Waker::woke);
    co_return !waker.cancelled;
}

#include "SystemClock.moc"
