#pragma once

#include <QString>

#include <optional>
#include <vector>

// The numpy reference decoder (reference_decoder.py) run over a synthetic model folder.
struct ReferenceDecoder {
    std::vector<int> tokens;               // greedy tokens after the prompt
    std::vector<std::vector<float>> logits;  // of the first steps

    // Throws std::runtime_error when python3 fails.
    static ReferenceDecoder run(const QString& folder, const std::vector<int>& prompt, int steps,
                                std::optional<int> maxKV = std::nullopt, int logitSteps = 0);
};
