#pragma once

#include <functional>
#include <memory>
#include <vector>

// Cooperative cancellation for long work: the owner cancels, the work checks or subscribes.
// Copies share one state, so a token handed to a task stays live after its slot moves on.
class CancellationToken {
public:
    CancellationToken();

    bool isCancelled() const;
    void cancel() const;

    // A subscription ends when its handle is destroyed; a callback registered on a
    // cancelled token runs at once.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::shared_ptr<void> keep) : m_keep(std::move(keep)) {}
    private:
        std::shared_ptr<void> m_keep;
    };
    [[nodiscard]] Subscription onCancel(std::function<void()> callback) const;

    bool isSame(const CancellationToken& other) const { return m_state == other.m_state; }

    // A token that is never cancelled.
    static CancellationToken none();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// What cancelled work throws to unwind its coroutine.
struct CancelledError {};
