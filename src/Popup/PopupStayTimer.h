#pragma once

#include "Actions/ExecutorPopup.h"
#include "Actions/PopupPhase.h"

#include <functional>
#include <memory>

class Clock;
class ClockTimer;
class UserDefaults;

// How long the popup stays: one timer through the clock, the stay time of each kind of phase,
// and how the pointer entering or leaving the popup holds or restarts it. Main thread only.
class PopupStayTimer {
public:
    // Stay times (seconds); those of a run's phases are the run's own.
    static constexpr double languageChoiceDelay = 12;
    static constexpr double chainActionsDelay = 12;
    static constexpr double installOfferDelay = 8;
    static constexpr double doneDismissDelay = ExecutorPopup::doneDismissDelay;
    static constexpr double resultPreviewDelay = ExecutorPopup::resultPreviewDelay;
    static constexpr double savedDismissDelay = 4;
    static constexpr double failedDismissDelay = ExecutorPopup::failedDismissDelay;
    static constexpr double runningMaxLifetime = ExecutorPopup::runningMaxLifetime;
    static constexpr double dictationSaveDelay = 60;
    static constexpr double dictatingMaxLifetime = 3600;
    static constexpr double armedExtraDelay = 0.5;

    // `defaults` are read at each use; `onTimeout` runs when a scheduled stay ends.
    PopupStayTimer(Clock& clock, const UserDefaults& defaults, std::function<void()> onTimeout);
    ~PopupStayTimer();
    PopupStayTimer(const PopupStayTimer&) = delete;
    PopupStayTimer& operator=(const PopupStayTimer&) = delete;

    // Replaces any running stay.
    void schedule(double seconds);
    void stop();
    bool isActive() const;
    // The user's stay time for a popup that offers actions.
    double userStay() const;

    // The pointer entered (`inside`) or left the popup showing `phase`: inside holds the stay
    // where the user may still choose, outside starts that phase's stay again. `chained`: the
    // actions offered for a result, which stay longer than the user's time.
    void hoverChanged(const PopupPhase& phase, bool inside, bool chained, bool resultExpanded);

private:
    void fire();

    Clock& m_clock;
    const UserDefaults& m_defaults;
    const std::function<void()> m_onTimeout;
    std::unique_ptr<ClockTimer> m_timer;
};
