#pragma once

#include <cstddef>
#include <optional>
#include <vector>

class RowParallel;

// The keys and values of the positions a conversation has seen, per layer, and the attention
// of new queries over them. With a size limit it keeps the first four positions and the most
// recent ones, so every query attends to at most that many positions.
class KeyValueCache {
public:
    static constexpr int kKeptPositions = 4;

    KeyValueCache(int layers, int keyValueHeads, int headDim, std::optional<int> maxKVSize);

    // Room for a conversation of `positions` positions (with a size limit, for what the limit
    // and its slack keep), so that decoding never grows the cache.
    void reserve(int positions);
    // Positions [first, first + count) join; each layer then appends their keys and values.
    void add(int first, int count);
    void append(int layer, const float* keys, const float* values, int count);
    // Back to the first `entries` entries in every layer (a pass that stopped part way).
    void truncate(size_t entries);
    // Drops the entries no later query can see, once enough have gathered to be worth a copy.
    void trim(int nextPosition);

    // For `count` queries at positions first, first + 1, …, each of `heads` heads of headDim
    // floats: out = the softmax-weighted sum of the values of the entries the query sees.
    void attend(int layer, const float* queries, int heads, int count, int first, float* out,
                RowParallel& pool) const;

    int entries() const { return int(m_positions.size()); }
    bool visible(int cached, int query) const;

private:
    int m_keyValueHeads, m_headDim;
    std::optional<int> m_maxKV;
    size_t m_reserved = 0;                            // positions
    std::vector<int> m_positions;                     // of each cached entry
    std::vector<std::vector<float>> m_keys, m_values;  // per layer: entries × kvHeads × headDim
};
