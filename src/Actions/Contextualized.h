#pragma once

#include "Actions/ActionInvocation.h"
#include "Actions/HeadlessActionRun.h"
#include "Clipboard/CopyEvent.h"

#include <functional>

// Gathers the working context for a run (the coordinator's part).
using ContextProvider = std::function<ActionContext(const CopyEvent&)>;

// The invocation with its working context attached, when the action asks for one and the caller
// may have it; otherwise the invocation unchanged. The executor calls this just before a run.
ActionInvocation contextualized(ActionInvocation invocation, const CopyEvent& event, HeadlessActionRun::Caller caller,
                                const ContextProvider& contextProvider);
