#pragma once

#include "Base/SnapshotStream.h"
#include "Providers/ProviderAvailability.h"
#include "Providers/ProviderError.h"
#include "Providers/TransformRequest.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

// A language-model engine. Engines hold no state of their own: they are cheap to create and
// are created wherever they are needed.
//
// The stream returned by transform():
// - every element is the whole output so far; the last one before the end is the complete output;
// - it may end normally after zero elements (empty output);
// - a failure ends it by throwing: ProviderError where the engine describes the failure itself,
//   otherwise the underlying error unchanged (CancelledError when the request's token fired);
// - dropping the stream, or cancelling the request's token, stops the engine's work;
// - the stream must not depend on the engine object staying alive (engines copy what they need);
// - transform() does not check availability: callers ask availability() first.
class LLMProvider {
public:
    virtual ~LLMProvider() = default;

    // "apple", "mlx" or "ollama".
    virtual QString id() const = 0;
    // The engine's name as shown to the user.
    virtual QString displayName() const = 0;
    // Never throws.
    virtual QCoro::Task<ProviderAvailability> availability() const = 0;
    virtual SnapshotStream transform(TransformRequest request) const = 0;
};

using LLMProviderPtr = std::shared_ptr<const LLMProvider>;
using EngineList = std::vector<LLMProviderPtr>;
