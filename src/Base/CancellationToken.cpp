#include "Base/CancellationToken.h"

#include <QMutex>

#include <atomic>

struct CancellationToken::State {
    std::atomic<bool> cancelled{false};
    QMutex mutex;
    std::vector<std::weak_ptr<std::function<void()>>> callbacks;
};

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

bool CancellationToken::isCancelled() const { return m_state->cancelled.load(); }

void CancellationToken::cancel() const {
    if (m_state->cancelled.exchange(true)) return;
    std::vector<std::weak_ptr<std::function<void()>>> callbacks;
    {
        QMutexLocker lock(&m_state->mutex);
        callbacks.swap(m_state->callbacks);
    }
    for (auto& weak : callbacks)
        if (auto cb = weak.lock()) (*cb)();
}

CancellationToken::Subscription CancellationToken::onCancel(std::function<void()> callback) const {
    auto holder = std::make_shared<std::function<void()>>(std::move(callback));
    if (isCancelled()) {
        (*holder)();
        return {};
    }
    QMutexLocker lock(&m_state->mutex);
    m_state->callbacks.push_back(holder);
    return Subscription(holder);
}

CancellationToken CancellationToken::none() { return CancellationToken(); }
