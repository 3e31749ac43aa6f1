#pragma once

#include "Base/CancellationToken.h"
#include "Base/Clock.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Runs at most one long download at a time for the store that owns it, with one progress
// poller per run. Every start and every cancel moves the generation on, so a run that was
// cancelled or superseded finds its token stale and changes nothing. Main thread only.
class ModelDownloadCoordinator : public QObject {
    Q_OBJECT
public:
    // The generation a run was started under, and the run's cancellation (cancel() fires it,
    // so the work stops where it awaits).
    struct Token {
        qint64 value = 0;
        CancellationToken cancellation;
    };
    using Operation = std::function<QCoro::Task<>(Token)>;
    using Tick = std::function<QCoro::Task<>()>;

    explicit ModelDownloadCoordinator(Clock& clock, QObject* parent = nullptr);
    ~ModelDownloadCoordinator() override;

    // False, changing nothing, while a run is in flight. The operation handles its own errors.
    bool start(Operation operation);
    // Starts (or restarts) the run's poller: tick() every interval, the first one interval
    // from now. Ignored for a stale token or while idle.
    void poll(double intervalSeconds, const Token& token, Tick tick);
    // Stops the run and its poller at once; ignored while idle.
    void cancel();

    qint64 generation() const { return m_generation; }
    bool isRunning() const { return m_task.has_value(); }
    bool isPolling() const { return m_poller.has_value(); }

private:
    void finish(const Token& token);

    Clock& m_clock;
    std::optional<CancellationToken> m_task;
    std::optional<CancellationToken> m_poller;
    qint64 m_generation = 0;
};
