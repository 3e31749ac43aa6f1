#pragma once

#include "Actions/ActionInvocation.h"
#include "Providers/LLMProvider.h"

#include <QString>

#include <optional>

// What an engine is asked for one action on one text: the action's instructions and its
// prompt with the text, language and context filled in.
namespace ActionPrompt {

// The instructions of an action that brings none of its own.
inline const QString kDefaultInstructions = QStringLiteral(
    "You are a text transformation tool. Reply with only the transformed text — no preamble, no explanations, "
    "no Markdown code fences (```), and no quotation marks around the output.");

// The action's prompt template with {{language}} and {{text}} filled in, after its context block.
QString filled(const ActionInvocation& invocation, const QString& text);
// The request for one reply; `feedback` says why the previous reply was rejected.
TransformRequest request(const ActionInvocation& invocation, const QString& text, std::optional<double> temperature,
                         const std::optional<QString>& feedback);

}  // namespace ActionPrompt
