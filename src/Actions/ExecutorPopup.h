#pragma once

#include "Actions/PopupPhase.h"

#include <QString>

#include <memory>

// What a run needs of the popup: progress, results and failures. The real popup's controller
// satisfies it through PopupControllerExecutorPopup; tests use a recording double. Every call
// is made on the main thread. Once the popup behind it is gone, `isAlive()` is false and the
// calls do nothing.
class ExecutorPopup {
public:
    // Stay times of the phases a run shows, in seconds.
    static constexpr double doneDismissDelay = 1.4;
    static constexpr double resultPreviewDelay = 5;
    static constexpr double runningMaxLifetime = 120;
    static constexpr double failedDismissDelay = 10;

    virtual ~ExecutorPopup() = default;

    virtual bool isAlive() const = 0;
    // The running phase with the title and engine and an empty partial, for up to 120 s.
    virtual void beginRunning(const QString& title, const QString& engine) = 0;
    // Replaces the partial text while the running phase shows; otherwise nothing.
    virtual void updatePartial(const QString& text) = 0;
    // The failed phase with the message, sized to it, at the corner, for 10 s.
    virtual void fail(const QString& message) = 0;
    // Restarts the popup's one-shot timer.
    virtual void scheduleTimeout(double seconds) = 0;

    virtual PopupPhase phase() const = 0;
    virtual void setPhase(PopupPhase phase) = 0;
    virtual void setResultExpanded(bool expanded) = 0;
    // Anchors the popup at the screen corner and refits its frame inside the visible screen;
    // called right after a result phase was set.
    virtual void refit() = 0;
};

// The popup behind the pointer while it lives; null once it is gone, or when there is none.
inline ExecutorPopup* livePopup(const std::shared_ptr<ExecutorPopup>& popup) {
    return popup && popup->isAlive() ? popup.get() : nullptr;
}
