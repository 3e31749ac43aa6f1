#pragma once

#include <optional>

// What the local model runtime samples with. The defaults are the runtime's own as the
// program passes them; the engine changes only what a request asks for.
struct GenerationParameters {
    std::optional<int> maxTokens;             // absent: no limit
    float temperature = 0.6f;
    float topP = 1.0f;
    int topK = 0;                             // 0: no top-k cut
    float minP = 0.0f;
    std::optional<float> repetitionPenalty;   // absent: none
    int repetitionContextSize = 20;
    std::optional<float> presencePenalty;
    int presenceContextSize = 20;
    std::optional<float> frequencyPenalty;
    int frequencyContextSize = 20;
    std::optional<int> maxKVSize;             // absent: no limit on the key-value cache
    std::optional<int> kvBits;                // absent: key-value cache not quantised
    int kvGroupSize = 64;
    int quantizedKVStart = 0;
    int prefillStepSize = 512;

    bool operator==(const GenerationParameters&) const = default;
};
