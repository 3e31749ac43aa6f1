#pragma once

#include "Actions/TextAction.h"

#include <QList>
#include <QStringList>

// The built-in actions. The whole catalogue, with the user's custom actions, is `ActionCatalogue`.
namespace ActionRegistry {

// The five built-in actions: "translate", "fix", "organize", "plain-text", "clean-link".
const QList<TextAction>& defaults();
// The built-in titles in catalogue order.
const QStringList& builtInTitles();

}  // namespace ActionRegistry
