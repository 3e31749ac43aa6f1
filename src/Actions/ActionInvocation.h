#pragma once

#include "Actions/ActionContext.h"
#include "Actions/TextAction.h"

#include <QString>

#include <optional>

// One request to run an action.
struct ActionInvocation {
    TextAction action;
    std::optional<QString> language;
    bool autoTriggered = false;             // started without a pick by the user
    std::optional<QString> titleOverride;   // shown instead of the action's title
    std::optional<QString> originalText;    // what the result stands for when it is not the copied text
    std::optional<ActionContext> context;

    // The title of the run in the popup, the log, the records and the history label.
    QString displayTitle() const;
    // The working-context block put in front of the prompt, when the action asks for one.
    std::optional<QString> contextBlock() const;
};
