#include "Actions/Contextualized.h"

#include "Platform/Logger.h"

ActionInvocation contextualized(ActionInvocation invocation, const CopyEvent& event, HeadlessActionRun::Caller caller,
                                ActionContextSource& contexts) {
    const TextAction& action = invocation.action;
    if (caller == HeadlessActionRun::Caller::aiTools || !action.usesContext || action.script || action.envelope)
        return invocation;
    invocation.context = contexts.contextFor(event);
    static const Logger log(QStringLiteral("executor"));
    log.info(QStringLiteral("%1: working context \u2014 %2").arg(invocation.displayTitle(), invocation.context->logSummary()));
    return invocation;
}
