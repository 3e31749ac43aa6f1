#pragma once

#include <QString>

// The automatic-action bindings: at most one action or sequence per kind of copy, kept in the
// user defaults under "autoActions", with "autoActionsShowMenu" listing the kinds whose
// binding still opens the popup.
namespace AutoActionRules {

// Drops every binding whose target is that id; writes only when one did.
void removeRules(const QString& actionID);

}  // namespace AutoActionRules
