#include "Actions/ActionInvocation.h"

QString ActionInvocation::displayTitle() const {
    if (titleOverride) return *titleOverride;
    if (language) return action.title + QStringLiteral(" \u2192 ") + *language;
    return action.title;
}

std::optional<QString> ActionInvocation::contextBlock() const {
    if (!action.usesContext || action.script || action.envelope) return std::nullopt;
    if (!context || context->isEmpty()) return std::nullopt;
    return context->render();
}
