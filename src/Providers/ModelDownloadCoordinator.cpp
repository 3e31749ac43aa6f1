#include "Providers/ModelDownloadCoordinator.h"

#include <QPointer>

ModelDownloadCoordinator::ModelDownloadCoordinator(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

ModelDownloadCoordinator::~ModelDownloadCoordinator() {
    // Work of a store that is gone has nobody to report to.
    if (m_poller) m_poller->cancel();
    if (m_task) m_task->cancel();
}

bool ModelDownloadCoordinator::start(Operation operation) {
    if (m_task) return false;
    ++m_generation;
    Token token{m_generation, CancellationToken()};
    m_task = token.cancellation;
    // The run holds the coordinator weakly: when it is gone, the end of the run does nothing.
    auto run = [](QPointer<ModelDownloadCoordinator> self, Operation op, Token t) -> QCoro::Task<> {
        try {
            co_await op(t);
        } catch (...) {
            // The operation reports its own failures through its owner's state.
        }
        if (self) self->finish(t);
    };
    run(QPointer<ModelDownloadCoordinator>(this), std::move(operation), token);
    return true;
}

void ModelDownloadCoordinator::poll(double intervalSeconds, const Token& token, Tick tick) {
    if (token.value != m_generation || !m_task) return;
    if (m_poller) m_poller->cancel();
    CancellationToken poller;
    m_poller = poller;
    auto loop = [](Clock* clock, double interval, CancellationToken cancelled, Tick t) -> QCoro::Task<> {
        while (!cancelled.isCancelled()) {
            const bool slept = co_await clock->sleep(interval, &cancelled);
            if (!slept || cancelled.isCancelled()) break;
            try {
                co_await t();
            } catch (...) {
                // A failed measurement only skips this tick.
            }
        }
    };
    loop(&m_clock, intervalSeconds, poller, std::move(tick));
}

void ModelDownloadCoordinator::cancel() {
    if (!m_task) return;
    ++m_generation;
    if (m_poller) m_poller->cancel();
    m_poller.reset();
    m_task->cancel();
    m_task.reset();
}

void ModelDownloadCoordinator::finish(const Token& token) {
    if (token.value != m_generation) return;
    if (m_poller) m_poller->cancel();
    m_poller.reset();
    m_task.reset();
}
