#pragma once

#include "Base/Clock.h"

#include <QString>

#include <functional>
#include <optional>

class UserDefaults;

// The single way a run ends in failure: keeps the failure for the status-bar menu, stamps the
// last run and shows the message in the popup. The executor owns one.
class FailureRecorder {
public:
    // Shows the failure phase of the popup with the message alone.
    using PopupFail = std::function<void(const QString& message)>;

    FailureRecorder(const Clock& clock, UserDefaults& defaults) : m_clock(clock), m_defaults(defaults) {}

    // `title` is the run's display title, or a sequence's name. Without a popup only the
    // records are kept. `recorded` is the message as the last-run record keeps it, when the one
    // shown can quote the copied text.
    void recordFailure(const QString& message, const QString& title, const PopupFail& popupFail = {},
                       const std::optional<QString>& recorded = std::nullopt);

    // The last failure as title, " — " and message; kept in memory only, never cleared.
    const std::optional<QString>& lastFailure() const { return m_lastFailure; }

private:
    const Clock& m_clock;
    UserDefaults& m_defaults;
    std::optional<QString> m_lastFailure;
};
