#include "LocalModel/TokenSampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace {

// The last `size` tokens of the context that are valid ids.
std::vector<int> recent(const std::vector<int>& context, int size, size_t vocabulary) {
    std::vector<int> out;
    const size_t from = context.size() > size_t(std::max(0, size)) ? context.size() - size_t(std::max(0, size)) : 0;
    for (size_t i = from; i < context.size(); ++i)
        if (context[i] >= 0 && size_t(context[i]) < vocabulary) out.push_back(context[i]);
    return out;
}

}  // namespace

TokenSampler::TokenSampler(const GenerationParameters& parameters, uint64_t seed)
    : m_parameters(parameters), m_random(seed) {}

void TokenSampler::applyPenalties(const GenerationParameters& p, std::vector<float>& logits,
                                  const std::vector<int>& context) {
    if (p.repetitionPenalty && *p.repetitionPenalty != 0.0f) {
        const std::vector<int> tokens = recent(context, p.repetitionContextSize, logits.size());
        for (int token : std::unordered_set<int>(tokens.begin(), tokens.end())) {
            float& logit = logits[size_t(token)];
            logit = logit < 0 ? logit * *p.repetitionPenalty : logit / *p.repetitionPenalty;
        }
    }
    if (p.presencePenalty && *p.presencePenalty != 0.0f) {
        const std::vector<int> tokens = recent(context, p.presenceContextSize, logits.size());
        for (int token : std::unordered_set<int>(tokens.begin(), tokens.end())) logits[size_t(token)] -= *p.presencePenalty;
    }
    if (p.frequencyPenalty && *p.frequencyPenalty != 0.0f) {
        std::unordered_map<int, int> counts;
        for (int token : recent(context, p.frequencyContextSize, logits.size())) ++counts[token];
        for (const auto& [token, count] : counts) logits[size_t(token)] -= *p.frequencyPenalty * float(count);
    }
}

int TokenSampler::next(std::vector<float>& logits, const std::vector<int>& context) {
    applyPenalties(m_parameters, logits, context);
    const size_t n = logits.size();
    if (m_parameters.temperature <= 0.0f)
        return int(std::max_element(logits.begin(), logits.end()) - logits.begin());

    // Log-probabilities, then the cuts; a cut token gets -inf.
    const float best = *std::max_element(logits.begin(), logits.end());
    double total = 0.0;
    for (float logit : logits) total += std::exp(double(logit - best));
    const float logTotal = best + float(std::log(total));
    std::vector<float> logprobs(n);
    for (size_t i = 0; i < n; ++i) logprobs[i] = logits[i] - logTotal;

    // The candidates; sorted by probability only where a cut needs the order.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto byProbability = [&](int a, int b) {
        return logprobs[size_t(a)] > logprobs[size_t(b)] || (logprobs[size_t(a)] == logprobs[size_t(b)] && a < b);
    };
    bool sorted = false;
    if (m_parameters.topK > 0 && size_t(m_parameters.topK) < n) {
        std::partial_sort(order.begin(), order.begin() + m_parameters.topK, order.end(), byProbability);
        order.resize(size_t(m_parameters.topK));
        sorted = true;
    }
    if (m_parameters.minP > 0.0f) {
        const float threshold = (best - logTotal) + std::log(m_parameters.minP);
        std::erase_if(order, [&](int token) { return logprobs[size_t(token)] < threshold; });
        // A minimum above 1 would cut even the likeliest token; that one always stays.
        if (order.empty()) order.push_back(int(std::max_element(logits.begin(), logits.end()) - logits.begin()));
    }
    if (m_parameters.topP > 0.0f && m_parameters.topP < 1.0f) {
        if (!sorted) std::sort(order.begin(), order.end(), byProbability);
        double cumulative = 0.0;
        size_t i = 0;
        while (i < order.size() && (i == 0 || cumulative < m_parameters.topP))
            cumulative += std::exp(double(logprobs[size_t(order[i++])]));
        order.resize(i);
    }
    const size_t kept = order.size();
    const float top = best - logTotal;

    std::vector<double> weights(kept);
    for (size_t i = 0; i < kept; ++i)
        weights[i] = std::exp((double(logprobs[size_t(order[i])]) - top) / m_parameters.temperature);
    std::discrete_distribution<size_t> draw(weights.begin(), weights.end());
    return order[draw(m_random)];
}
