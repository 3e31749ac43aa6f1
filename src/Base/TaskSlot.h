#pragma once

#include "Base/CancellationToken.h"

#include <optional>

// One running task of a kind: starting a new one cancels the one before it.
class TaskSlot {
public:
    ~TaskSlot() { cancel(); }

    // Cancels the current task (if any) and hands out the new task's token.
    CancellationToken start() {
        cancel();
        m_current = CancellationToken();
        return *m_current;
    }
    void cancel() {
        if (m_current) m_current->cancel();
        m_current.reset();
    }
    // True while a task started here has not been cancelled or finished.
    bool isRunning() const { return m_current && !m_current->isCancelled(); }
    // The task that owns the token is done; later cancels no longer touch it.
    void finished(const CancellationToken& token) {
        if (m_current && m_current->isSame(token)) m_current.reset();
    }

private:
    std::optional<CancellationToken> m_current;
};
