#pragma once

#include "Base/CancellationToken.h"
#include "Providers/LLMProvider.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// A one-shot completion over the engine chain: the first usable text, or nothing. Never
// throws and reports no reasons; callers that get nothing show their own message.
namespace LLMRunner {

// Over the three standard engines, in the order of the stored preference.
QCoro::Task<std::optional<QString>> complete(QString instructions, QString prompt,
                                             std::optional<double> temperature = std::nullopt,
                                             CancellationToken cancellation = CancellationToken::none());

// Over the given engines, in the given order.
QCoro::Task<std::optional<QString>> complete(EngineList chain, QString instructions, QString prompt,
                                             std::optional<double> temperature = std::nullopt,
                                             CancellationToken cancellation = CancellationToken::none());

}  // namespace LLMRunner
