#pragma once

#include "Actions/SharedAction.h"

#include <QObject>

#include <optional>

// The hand-off point of a received shared action, waiting for the user's review. The
// coordinator keeps the one the copy road, the opened files and the settings window share.
class ActionImportRequest : public QObject {
    Q_OBJECT
public:
    const std::optional<SharedAction>& pending() const { return m_pending; }
    void setPending(std::optional<SharedAction> action);

Q_SIGNALS:
    void pendingChanged();

private:
    std::optional<SharedAction> m_pending;
};
