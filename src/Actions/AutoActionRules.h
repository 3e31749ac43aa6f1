#pragma once

#include "Actions/ActionSequence.h"
#include "Clipboard/CopyTrigger.h"
#include "Actions/TextAction.h"
#include "Clipboard/CopyEvent.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class ActionSequenceStore;
class UserDefaults;

// The automatic-action bindings: at most one action or sequence per kind of copy, kept in the
// user defaults under "autoActions" (kind → target id), with "autoActionsShowMenu" listing the
// kinds whose binding still opens the popup. Read afresh from `defaults` at every call.
namespace AutoActionRules {

// What a binding runs: one action, or a sequence with its steps resolved in step order.
struct Target {
    std::optional<TextAction> action;
    std::optional<ActionSequence> sequence;
    QList<TextAction> steps;

    bool isSequence() const { return sequence.has_value(); }
};

struct Match {
    CopyTrigger trigger;
    Target target;
    bool showsMenu = false;
};

// Stores the target id for the kind, or removes the binding with nothing.
void set(UserDefaults& defaults, const std::optional<QString>& targetID, CopyTrigger trigger);
bool showsMenu(const UserDefaults& defaults, CopyTrigger trigger);
void setShowsMenu(UserDefaults& defaults, bool shows, CopyTrigger trigger);
// Drops every binding whose target is that id; writes only when one did.
void removeRules(UserDefaults& defaults, const QString& actionID);

// The stored bindings; empty when missing or when any value is not a text.
QVariantMap bindings(const UserDefaults& defaults);

// The first kind, in `CopyTrigger::allCases()` order, that has a binding, that the copy is of,
// and whose target can run on it; actions are looked up in `actions` (the catalogue's), sequences
// in `sequences`.
std::optional<Match> match(const UserDefaults& defaults, const CopyEvent& event, const QList<TextAction>& actions,
                           const ActionSequenceStore& sequences);

}  // namespace AutoActionRules
