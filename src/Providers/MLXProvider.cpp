#include "Providers/MLXProvider.h"

#include "Providers/MLXModelRuntime.h"
#include "Providers/MLXModelStore.h"

#include <exception>

namespace {
// Closes the request's use of the model however the stream ends: finished, failed, or
// dropped by its consumer.
struct UseEnded {
    MLXModelRuntime* runtime;
    ~UseEnded() { runtime->noteUseEnded(); }
};

SnapshotStream runRequest(MLXModelRuntime* runtime, TransformRequest request) {
    std::shared_ptr<LocalModelContainer> container;
    std::exception_ptr failure;
    try {
        container = co_await runtime->container();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        runtime->noteUseEnded();
        std::rethrow_exception(failure);
    }
    UseEnded useEnded{runtime};
    if (request.cancellation.isCancelled()) throw CancelledError{};

    auto pieces = container->respond(request.instructions, MLXProvider::generationParameters(request), request.prompt,
                                     request.cancellation);
    QString text;
    for (auto it = co_await pieces.begin(); it != pieces.end(); co_await ++it) {
        if (request.cancellation.isCancelled()) throw CancelledError{};
        text += *it;
        co_yield text;
    }
    if (request.cancellation.isCancelled()) throw CancelledError{};
}
}  // namespace

QCoro::Task<ProviderAvailability> MLXProvider::availability() const {
    if (!m_runtime.installedDirectory()) co_return ProviderAvailability::unavailable(QStringLiteral("not downloaded"));
    if (auto reason = m_runtime.runtimeUnavailableReason())
        co_return ProviderAvailability::unavailable(*reason);
    co_return ProviderAvailability::available();
}

SnapshotStream MLXProvider::transform(TransformRequest request) const { return runRequest(&m_runtime, std::move(request)); }

GenerationParameters MLXProvider::generationParameters(const TransformRequest& request) {
    GenerationParameters parameters;
    parameters.maxTokens = kMaxTokens;
    if (request.temperature) {
        parameters.temperature = float(*request.temperature);
        parameters.topK = kTopKWithTemperature;
    }
    return parameters;
}
