#include "Actions/ActionPrompt.h"

namespace ActionPrompt {

QString filled(const ActionInvocation& invocation, const QString& text) {
    QString prompt = invocation.action.promptTemplate;
    if (invocation.language) prompt.replace(QStringLiteral("{{language}}"), *invocation.language);
    prompt.replace(QStringLiteral("{{text}}"), text);
    if (const auto block = invocation.contextBlock()) prompt = *block + QStringLiteral("\n\n") + prompt;
    return prompt;
}

TransformRequest request(const ActionInvocation& invocation, const QString& text, std::optional<double> temperature,
                         const std::optional<QString>& feedback) {
    TransformRequest request;
    request.instructions = invocation.action.systemInstructions.value_or(kDefaultInstructions);
    request.prompt = filled(invocation, text);
    if (feedback)
        request.prompt += QStringLiteral("\n\nYour previous reply was rejected: ") + *feedback + QStringLiteral(".");
    request.temperature = temperature;
    return request;
}

}  // namespace ActionPrompt
