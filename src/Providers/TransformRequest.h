#pragma once

#include "Base/CancellationToken.h"

#include <QString>

#include <optional>

// One text transformation asked of an engine.
struct TransformRequest {
    QString instructions;               // system instructions for the model
    QString prompt;                     // the user message, complete as the caller built it
    std::optional<double> temperature;  // absent: the engine's default sampling

    // The caller's cancellation. When it fires, the engine stops its work and its stream
    // ends with CancelledError. Dropping the stream stops the work as well.
    CancellationToken cancellation = CancellationToken::none();
};
