#pragma once

#include "LocalModel/DecoderModel.h"
#include "LocalModel/KeyValueCache.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class RowParallel;

// One conversation's pass through a decoder: the key-value cache and the scratch space.
// With a size limit the cache keeps the first four positions and the most recent ones, so
// every token attends to at most that many positions.
class DecoderSession {
public:
    static constexpr int kKeptPositions = KeyValueCache::kKeptPositions;

    DecoderSession(std::shared_ptr<const DecoderModel> model, std::optional<int> maxKVSize, RowParallel& pool);

    // The memory the key-value cache may take when it keeps every position.
    static constexpr std::int64_t kCacheBudgetBytes = std::int64_t(2) << 30;
    // How many positions a conversation may reach: the model's own limit, and without a size
    // limit on the cache also what fits in the budget.
    static int capacity(const DecoderConfig& config, std::optional<int> maxKVSize);

    // Sizes the key-value cache for a conversation of `positions` positions at most, so that
    // decoding allocates nothing.
    void reserve(int positions) { m_cache.reserve(positions); }

    // Runs `count` tokens after those already seen and leaves the logits of the last one in
    // `logits`. Throws LocalModelError for a token outside the vocabulary, and Stopped as soon
    // as `stop` is set (checked between layers).
    struct Stopped {};
    void forward(const int* tokens, int count, std::vector<float>& logits, const std::atomic<bool>* stop = nullptr);

    int position() const { return m_position; }
    int cachedPositions() const { return m_cache.entries(); }

private:
    // The rotation angles' cosines and sines of the new positions, shared by every head and layer.
    void prepareRotations(int count);
    // The per-head norms and the rotation of the queries and keys of `count` tokens.
    void normAndRotateHeads(const DecoderModel::Layer& layer, int count);
    // m_normed = rmsNorm(m_hidden) per token, after adding `add` to m_hidden when given.
    void normRows(const std::vector<float>& weight, int count, const std::vector<float>* add);
    // gate = silu(gate) × up, each row as soon as the product has made it.
    void gatedFeedForward(const DecoderModel::Layer& layer, int count);

    std::shared_ptr<const DecoderModel> m_model;
    const DecoderConfig& m_config;
    std::optional<int> m_maxKV;
    RowParallel& m_pool;
    std::vector<double> m_inverseFrequencies;
    int m_position = 0;

    KeyValueCache m_cache;

    std::vector<float> m_rotations;  // per new position: headDim / 2 cosines, then as many sines
    std::vector<float> m_hidden, m_normed, m_query, m_key, m_value, m_attention, m_projected, m_gate, m_up;
};
