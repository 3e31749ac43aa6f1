#pragma once

#include "Actions/TextAction.h"

#include <QList>
#include <QStringList>

#include <functional>

// The list of all runnable actions: the built-ins, then the user's custom actions.
namespace ActionRegistry {

// The five built-in actions: "translate", "fix", "organize", "plain-text", "clean-link".
const QList<TextAction>& defaults();
// `defaults()` followed by the custom actions, in the custom-action store's order. Read fresh
// every time, so a change to the custom actions shows at the next read.
QList<TextAction> all();
// The built-in titles in catalogue order.
const QStringList& builtInTitles();

// Where `all()` gets the custom actions from (the custom-action store installs it at start;
// without one there are none).
using CustomActionsSource = std::function<QList<TextAction>()>;
void setCustomActionsSource(CustomActionsSource source);

}  // namespace ActionRegistry
