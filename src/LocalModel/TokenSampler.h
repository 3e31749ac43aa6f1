#pragma once

#include "LocalModel/GenerationParameters.h"

#include <cstdint>
#include <random>
#include <vector>

// Picks the next token from a step's logits: the penalties over the recent context first,
// then greedy choice at temperature 0, or top-k, min-p and top-p cuts and a draw at the
// temperature.
class TokenSampler {
public:
    TokenSampler(const GenerationParameters& parameters, uint64_t seed);

    // `context` is every token so far, the prompt's included. Changes `logits`.
    int next(std::vector<float>& logits, const std::vector<int>& context);

    // The penalties alone, for the logits of one step.
    static void applyPenalties(const GenerationParameters& parameters, std::vector<float>& logits,
                               const std::vector<int>& context);

private:
    GenerationParameters m_parameters;
    std::mt19937_64 m_random;
};
