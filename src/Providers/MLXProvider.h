#pragma once

#include "LocalModel/GenerationParameters.h"
#include "Providers/LLMProvider.h"

class MLXModelRuntime;

// The engine that runs the downloaded local model in-process, through the program's
// MLXModelRuntime (one load per model folder, unloaded after fifteen idle minutes).
class MLXProvider final : public LLMProvider {
public:
    explicit MLXProvider(MLXModelRuntime& runtime) : m_runtime(runtime) {}

    QString id() const override { return QStringLiteral("mlx"); }
    QString displayName() const override { return QStringLiteral("Local Model"); }

    // "not downloaded" without an installed model; the runtime's own reason when this build
    // cannot run it. Never loads the model.
    QCoro::Task<ProviderAvailability> availability() const override;
    SnapshotStream transform(TransformRequest request) const override;

    static constexpr int kMaxTokens = 4096;
    static constexpr int kTopKWithTemperature = 50;
    // The runtime's defaults with the request's changes: 4096 tokens at most, and with a
    // temperature that temperature and top-k 50.
    static GenerationParameters generationParameters(const TransformRequest& request);

private:
    MLXModelRuntime& m_runtime;
};
