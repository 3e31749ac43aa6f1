#pragma once

#include <QList>
#include <QString>

// The one sentence the popup shows when no engine gave a usable result.
namespace FailureMessage {

// One failed or unavailable engine of a run.
struct Engine {
    QString id;      // "apple", "mlx" or "ollama"
    QString name;    // as shown to the user
    QString reason;  // short lower-case phrase
    bool operator==(const Engine&) const = default;
};

// `failures` in the order they were tried, `unavailable` in chain order; either may be empty.
QString compose(const QList<Engine>& failures, const QList<Engine>& unavailable);

}  // namespace FailureMessage
