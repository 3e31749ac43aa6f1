#include "LocalModel/DecoderSession.h"

#include "LocalModel/LocalModelError.h"
#include "LocalModel/RowParallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The sum of squares in double precision, in four independent chains so it does not wait on
// one addition after another.
double squares(const float* x, int size) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int i = 0;
    for (; i + 4 <= size; i += 4) {
        s0 += double(x[i]) * x[i];
        s1 += double(x[i + 1]) * x[i + 1];
        s2 += double(x[i + 2]) * x[i + 2];
        s3 += double(x[i + 3]) * x[i + 3];
    }
    for (; i < size; ++i) s0 += double(x[i]) * x[i];
    return (s0 + s1) + (s2 + s3);
}

void rmsNorm(const float* x, const float* weight, int size, float eps, float* out) {
    const float scale = float(1.0 / std::sqrt(squares(x, size) / size + eps));
    for (int i = 0; i < size; ++i) out[i] = x[i] * scale * weight[i];
}

// Rotates pairs (i, i + half) of one head by the angles whose cosines and sines are given.
void rotate(float* head, int dim, const float* cosines, const float* sines) {
    const int half = dim / 2;
    for (int i = 0; i < half; ++i) {
        const float a = head[i], b = head[i + half];
        head[i] = a * cosines[i] - b * sines[i];
        head[i + half] = a * sines[i] + b * cosines[i];
    }
}

// The least work worth a piece of its own: below it a hand-off to another thread costs more
// than it saves, and a range of one piece stays with the caller (one decoded token's norm).
constexpr int64_t kHeadGrain = 4;    // heads, a norm and a rotation each
constexpr int64_t kTokenGrain = 1;   // whole rows of the hidden width

}  // namespace

int DecoderSession::capacity(const DecoderConfig& config, std::optional<int> maxKVSize) {
    std::int64_t limit = config.maxPositions > 0 ? config.maxPositions : std::numeric_limits<int>::max();
    if (!maxKVSize) {
        const std::int64_t perPosition =
            std::int64_t(config.layers) * 2 * config.keyValueHeads * config.headDim * std::int64_t(sizeof(float));
        if (perPosition > 0) limit = std::min<std::int64_t>(limit, kCacheBudgetBytes / perPosition);
    }
    return int(limit);
}

DecoderSession::DecoderSession(std::shared_ptr<const DecoderModel> model, std::optional<int> maxKVSize,
                               RowParallel& pool)
    : m_model(std::move(model)),
      m_config(m_model->config()),
      m_maxKV(maxKVSize),
      m_pool(pool),
      m_cache(m_config.layers, m_config.keyValueHeads, m_config.headDim, maxKVSize) {
    if (m_maxKV && *m_maxKV < 1) throw LocalModelError("the key-value cache size must be at least 1");
    const int half = m_config.headDim / 2;
    for (int i = 0; i < half; ++i)
        m_inverseFrequencies.push_back(std::pow(double(m_config.ropeTheta), -2.0 * i / m_config.headDim));
}

void DecoderSession::prepareRotations(int count) {
    const int half = m_config.headDim / 2;
    m_rotations.resize(size_t(count) * 2 * half);
    // The angles in double precision: at a late position a float angle would be off by more
    // than the rotation's own rounding.
    m_pool.run(count, kTokenGrain, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            float* row = m_rotations.data() + size_t(t) * 2 * half;
            for (int i = 0; i < half; ++i) {
                const double angle = double(m_position + t) * m_inverseFrequencies[size_t(i)];
                row[i] = float(std::cos(angle));
                row[half + i] = float(std::sin(angle));
            }
        }
    });
}

void DecoderSession::normAndRotateHeads(const DecoderModel::Layer& layer, int count) {
    const DecoderConfig& c = m_config;
    const int hd = c.headDim, half = hd / 2;
    const int perToken = c.attentionHeads + c.keyValueHeads;
    // Each token's query heads, then its key heads, as one range.
    m_pool.run(int64_t(count) * perToken, kHeadGrain, [&](int64_t begin, int64_t end) {
        for (int64_t task = begin; task < end; ++task) {
            const int t = int(task / perToken), h = int(task % perToken);
            const bool query = h < c.attentionHeads;
            float* head = query ? m_query.data() + (size_t(t) * c.attentionHeads + size_t(h)) * hd
                                : m_key.data() + (size_t(t) * c.keyValueHeads + size_t(h - c.attentionHeads)) * hd;
            rmsNorm(head, query ? layer.queryNorm.data() : layer.keyNorm.data(), hd, c.rmsNormEps, head);
            const float* row = m_rotations.data() + size_t(t) * 2 * half;
            rotate(head, hd, row, row + half);
        }
    });
}

void DecoderSession::normRows(const std::vector<float>& weight, int count, const std::vector<float>* add) {
    const int H = m_config.hiddenSize;
    const float eps = m_config.rmsNormEps;
    m_pool.run(count, kTokenGrain, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            float* hidden = m_hidden.data() + size_t(t) * H;
            if (add) {
                const float* from = add->data() + size_t(t) * H;
                for (int i = 0; i < H; ++i) hidden[i] += from[i];
            }
            rmsNorm(hidden, weight.data(), H, eps, m_normed.data() + size_t(t) * H);
        }
    });
}

void DecoderSession::gatedFeedForward(const DecoderModel::Layer& layer, int count) {
    const int64_t width = m_config.intermediateSize;
    auto activate = [&](int64_t first, int64_t last) {
        for (int t = 0; t < count; ++t)
            for (int64_t i = t * width + first; i < t * width + last; ++i) {
                const float g = m_gate[size_t(i)];
                m_gate[size_t(i)] = g / (1.0f + std::exp(-g)) * m_up[size_t(i)];
            }
    };
    multiplyPaired(layer.gate, layer.up, m_normed.data(), count, m_gate.data(), m_up.data(), activate, m_pool);
}

void DecoderSession::forward(const int* tokens, int count, std::vector<float>& logits, const std::atomic<bool>* stop) {
    if (count <= 0) return;
    const DecoderConfig& c = m_config;
    const int H = c.hiddenSize, hd = c.headDim;
    const int qWidth = c.attentionHeads * hd, kvWidth = c.keyValueHeads * hd;
    for (int t = 0; t < count; ++t)
        if (tokens[t] < 0 || tokens[t] >= c.vocabularySize)
            throw LocalModelError("token " + std::to_string(tokens[t]) + " is outside the model's vocabulary");

    m_hidden.resize(size_t(count) * H);
    m_normed.resize(size_t(count) * H);
    m_query.resize(size_t(count) * qWidth);
    m_key.resize(size_t(count) * kvWidth);
    m_value.resize(size_t(count) * kvWidth);
    m_attention.resize(size_t(count) * qWidth);
    m_projected.resize(size_t(count) * H);
    m_gate.resize(size_t(count) * c.intermediateSize);
    m_up.resize(size_t(count) * c.intermediateSize);

    const QuantizedMatrix& embedding = m_model->embedding();
    m_pool.run(count, kTokenGrain, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) embedding.dequantizeRow(tokens[t], m_hidden.data() + size_t(t) * H);
    });
    const size_t firstEntry = size_t(m_cache.entries());
    m_cache.add(m_position, count);
    prepareRotations(count);

    // Between the matrix products every step is spread over the pool too: per token, per head
    // or per element. The residual add that ends a block is folded into the next block's norm.
    const std::vector<float>* pending = nullptr;  // the residual not yet added to m_hidden
    for (int l = 0; l < c.layers; ++l) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            m_cache.truncate(firstEntry);
            throw Stopped{};
        }
        const DecoderModel::Layer& layer = m_model->layers()[size_t(l)];
        normRows(layer.inputNorm, count, pending);
        multiplyAll({&layer.query, &layer.key, &layer.value}, m_normed.data(), count,
                    {m_query.data(), m_key.data(), m_value.data()}, m_pool);
        normAndRotateHeads(layer, count);
        m_cache.append(l, m_key.data(), m_value.data(), count);
        m_cache.attend(l, m_query.data(), c.attentionHeads, count, m_position, m_attention.data(), m_pool);

        layer.output.multiply(m_attention.data(), count, m_projected.data(), m_pool);
        normRows(layer.postAttentionNorm, count, &m_projected);
        gatedFeedForward(layer, count);
        layer.down.multiply(m_gate.data(), count, m_projected.data(), m_pool);
        pending = &m_projected;
    }
    m_position += count;

    // Only the last token's logits are asked for.
    float* last = m_hidden.data() + size_t(count - 1) * H;
    if (pending)
        for (int i = 0; i < H; ++i) last[i] += (*pending)[size_t(count - 1) * H + size_t(i)];
    rmsNorm(last, m_model->finalNorm().data(), H, c.rmsNormEps, m_normed.data());
    logits.resize(size_t(c.vocabularySize));
    m_model->outputProjection().multiply(m_normed.data(), 1, logits.data(), m_pool);
    m_cache.trim(m_position);
}
