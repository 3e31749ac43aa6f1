#include "Providers/LLMRunner.h"

#include "Providers/ReasoningSanitizer.h"
#include "Providers/RefusalDetector.h"
#include "Base/TextUtil.h"
#include "Providers/AppleOnDeviceProvider.h"
#include "Providers/EngineChain.h"
#include "Providers/MLXModelRuntime.h"
#include "Providers/MLXProvider.h"
#include "Providers/OllamaProvider.h"
#include "Providers/OllamaResolveCache.h"

namespace LLMRunner {

namespace {
enum class Outcome { finished, failed, cancelled };

// Runs one engine to the end of its stream, keeping the last snapshot.
QCoro::Task<Outcome> drain(const LLMProvider& engine, TransformRequest request, QString* last) {
    try {
        auto stream = engine.transform(std::move(request));
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            *last = *it;
            co_await ++it;
        }
    } catch (const CancelledError&) {
        co_return Outcome::cancelled;
    } catch (...) {
        co_return Outcome::failed;
    }
    co_return Outcome::finished;
}
}  // namespace

QCoro::Task<std::optional<QString>> complete(EngineList chain, QString instructions, QString prompt,
                                             std::optional<double> temperature, CancellationToken cancellation) {
    for (const LLMProviderPtr& engine : chain) {
        if (!engine) continue;
        if (cancellation.isCancelled()) co_return std::nullopt;
        const ProviderAvailability availability = co_await engine->availability();
        if (!availability.isAvailable()) continue;

        TransformRequest request{instructions, prompt, temperature, cancellation};
        QString last;
        const Outcome outcome = co_await drain(*engine, std::move(request), &last);
        if (outcome == Outcome::cancelled) co_return std::nullopt;
        if (outcome == Outcome::failed) continue;

        const QString visible = TextUtil::trimmedWhitespaceAndNewlines(ReasoningSanitizer::visibleOutput(last));
        if (!visible.isEmpty() && !RefusalDetector::isRefusal(visible, prompt)) co_return visible;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> complete(QString instructions, QString prompt,
                                             std::optional<double> temperature, CancellationToken cancellation) {
    EngineList chain = EngineChain::resolve(std::make_shared<AppleOnDeviceProvider>(),
                                            std::make_shared<OllamaProvider>(OllamaResolveCache::shared()),
                                            std::make_shared<MLXProvider>(MLXModelRuntime::shared()));
    co_return co_await complete(std::move(chain), std::move(instructions), std::move(prompt), temperature,
                                std::move(cancellation));
}

}  // namespace LLMRunner
