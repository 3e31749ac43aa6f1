#pragma once

#include "Actions/ActionContextSource.h"
#include "Actions/ActionInvocation.h"
#include "Actions/HeadlessActionRun.h"
#include "Clipboard/CopyEvent.h"

// The invocation with its working context attached, when the action asks for one and the caller
// may have it; otherwise the invocation unchanged. The executor calls this just before a run.
ActionInvocation contextualized(ActionInvocation invocation, const CopyEvent& event, HeadlessActionRun::Caller caller,
                                ActionContextSource& contexts);
