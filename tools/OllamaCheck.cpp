// `make ollama-check`: one real completion through the engine chain, against an Ollama server
// at the default address. Prints each engine's state and the reply.
#include "Actions/ActionPrompt.h"
#include "Actions/EngineLoop.h"
#include "LocalModel/LinuxLocalModelRuntime.h"
#include "LocalModel/LinuxTokenizerLibrary.h"
#include "LocalModel/RowParallel.h"
#include "Platform/Logger.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "Providers/MLXModelStore.h"
#include "Providers/EngineChain.h"
#include "Providers/MLXModelRuntime.h"
#include "Providers/MLXProvider.h"
#include "Providers/OllamaProvider.h"
#include "Providers/OllamaResolveCache.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTimer>

#include <cstdio>

namespace {
QCoro::Task<int> check() {
    // Only the default address is checked, whatever the user's own settings say.
    SystemClock clock;
    UserDefaults defaults;
    defaults.set(QStringLiteral("ollamaHost"), OllamaProvider::defaultHost());

    OllamaResolveCache cache;
    QNetworkAccessManager network;
    RowParallel rows(RowParallel::coreCount());
    LinuxTokenizerLibrary tokenizers;
    LinuxLocalModelRuntime layer(rows);
    MLXModelRuntime localModel(layer, tokenizers, clock,
                               [&defaults] { return MLXModelStore::installedModelDirectory(defaults); });
    OllamaProvider ollama(cache, clock, defaults, network);
    const ProviderAvailability state = co_await ollama.availability();
    if (!state.isAvailable()) {
        std::printf("No usable Ollama server at %s: %s.\n", qPrintable(OllamaProvider::defaultHost()),
                    qPrintable(state.reason()));
        co_return 1;
    }
    const EngineList chain = EngineChain::resolve(std::make_shared<OllamaProvider>(cache, clock, defaults, network),
                                                  std::make_shared<MLXProvider>(localModel), defaults);
    for (const LLMProviderPtr& engine : chain) {
        const ProviderAvailability a = co_await engine->availability();
        std::printf("%-20s %s\n", qPrintable(engine->displayName()),
                    a.isAvailable() ? "available" : qPrintable(QStringLiteral("unavailable: ") + a.reason()));
    }
    const std::optional<QString> reply = co_await EngineLoop::complete(
        chain, ActionPrompt::kDefaultInstructions, QStringLiteral("Translate into French: Good morning, friends."), std::nullopt,
        CancellationToken());
    if (!reply) {
        std::printf("No engine of the chain gave a usable reply.\n");
        co_return 1;
    }
    std::printf("Reply via Ollama model %s:\n%s\n", qPrintable(defaults.string(QStringLiteral("ollamaLastUsedModel")).value_or(QStringLiteral("?"))),
                qPrintable(*reply));
    co_return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Logger::setEchoToStandardError(false);
    int status = 1;
    auto run = [&]() -> QCoro::Task<> {
        status = co_await check();
        QCoreApplication::exit(status);
    };
    QTimer::singleShot(0, &app, [&] { static auto task = run(); });
    app.exec();
    return status;
}
