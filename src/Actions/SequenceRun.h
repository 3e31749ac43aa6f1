#pragma once

#include "Actions/ActionSequence.h"
#include "Actions/TextAction.h"
#include "Clipboard/CopyEvent.h"

#include <QList>
#include <QString>

#include <optional>

// The rules around a sequence: which steps may run as one, why not, and whether it has
// anything to do for a copy.
namespace SequenceRun {

class Issue {
public:
    enum class Kind { needsLanguage, imageAction, deliversNotLast, smartNotLast, noSteps };

    Issue(Kind kind, QString title) : m_kind(kind), m_title(std::move(title)) {}
    Kind kind() const { return m_kind; }
    // The offending step's title (empty for `noSteps`).
    const QString& title() const { return m_title; }
    // What the sequence editor shows under the sequence.
    QString message() const;

    bool operator==(const Issue&) const = default;

private:
    Kind m_kind;
    QString m_title;
};

// The first issue, in step order; nothing when the steps can run as a sequence.
std::optional<Issue> validationIssue(const QList<TextAction>& steps);
// The step actions in step order; nothing when an id names no action.
std::optional<QList<TextAction>> resolveSteps(const ActionSequence& sequence, const QList<TextAction>& actions);
// Whether at least one step has something to do for the copy.
bool applies(const QList<TextAction>& steps, const std::optional<CopyEvent>& event);
// "Fix → Organize".
QString displayDescription(const QList<TextAction>& steps);

}  // namespace SequenceRun
