#include "LocalModel/DecoderSession.h"

#include "LocalModel/LocalModelError.h"
#include "LocalModel/RowParallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

void rmsNorm(const float* x, const float* weight, int size, float eps, float* out) {
    double squares = 0.0;
    for (int i = 0; i < size; ++i) squares += double(x[i]) * x[i];
    const float scale = float(1.0 / std::sqrt(squares / size + eps));
    for (int i = 0; i < size; ++i) out[i] = x[i] * scale * weight[i];
}

// Rotates pairs (i, i + half) of one head by the angles whose cosines and sines are given.
void rotate(float* head, int dim, const double* cosines, const double* sines) {
    const int half = dim / 2;
    for (int i = 0; i < half; ++i) {
        const double a = head[i], b = head[i + half];
        head[i] = float(a * cosines[i] - b * sines[i]);
        head[i + half] = float(a * sines[i] + b * cosines[i]);
    }
}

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
    for (int t = 0; t < count; ++t) {
        double* row = m_rotations.data() + size_t(t) * 2 * half;
        for (int i = 0; i < half; ++i) {
            const double angle = (m_position + t) * m_inverseFrequencies[size_t(i)];
            row[i] = std::cos(angle);
            row[half + i] = std::sin(angle);
        }
    }
}

void DecoderSession::rotateHeads(float* heads, int count, int perToken) {
    const int hd = m_config.headDim, half = hd / 2;
    for (int t = 0; t < count; ++t) {
        const double* row = m_rotations.data() + size_t(t) * 2 * half;
        for (int h = 0; h < perToken; ++h) rotate(heads + (size_t(t) * perToken + h) * hd, hd, row, row + half);
    }
}

void DecoderSession::gatedActivation(size_t size) {
    auto work = [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const float g = m_gate[size_t(i)];
            m_gate[size_t(i)] = g / (1.0f + std::exp(-g)) * m_up[size_t(i)];
        }
    };
    if (size < (1 << 15))
        work(0, int64_t(size));
    else
        m_pool.run(int64_t(size), 1024, work);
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

    for (int t = 0; t < count; ++t) m_model->embedding().dequantizeRow(tokens[t], m_hidden.data() + size_t(t) * H);
    const size_t firstEntry = size_t(m_cache.entries());
    m_cache.add(m_position, count);
    prepareRotations(count);

    for (int l = 0; l < c.layers; ++l) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            m_cache.truncate(firstEntry);
            throw Stopped{};
        }
        const DecoderModel::Layer& layer = m_model->layers()[size_t(l)];
        for (int t = 0; t < count; ++t)
            rmsNorm(m_hidden.data() + size_t(t) * H, layer.inputNorm.data(), H, c.rmsNormEps,
                    m_normed.data() + size_t(t) * H);
        multiplyAll({&layer.query, &layer.key, &layer.value}, m_normed.data(), count,
                    {m_query.data(), m_key.data(), m_value.data()}, m_pool);
        for (int i = 0; i < count * c.attentionHeads; ++i) {
            float* head = m_query.data() + size_t(i) * hd;
            rmsNorm(head, layer.queryNorm.data(), hd, c.rmsNormEps, head);
        }
        for (int i = 0; i < count * c.keyValueHeads; ++i) {
            float* head = m_key.data() + size_t(i) * hd;
            rmsNorm(head, layer.keyNorm.data(), hd, c.rmsNormEps, head);
        }
        rotateHeads(m_query.data(), count, c.attentionHeads);
        rotateHeads(m_key.data(), count, c.keyValueHeads);
        m_cache.append(l, m_key.data(), m_value.data(), count);
        m_cache.attend(l, m_query.data(), c.attentionHeads, count, m_position, m_attention.data(), m_pool);

        layer.output.multiply(m_attention.data(), count, m_projected.data(), m_pool);
        for (size_t i = 0; i < m_hidden.size(); ++i) m_hidden[i] += m_projected[i];

        for (int t = 0; t < count; ++t)
            rmsNorm(m_hidden.data() + size_t(t) * H, layer.postAttentionNorm.data(), H, c.rmsNormEps,
                    m_normed.data() + size_t(t) * H);
        multiplyAll({&layer.gate, &layer.up}, m_normed.data(), count, {m_gate.data(), m_up.data()}, m_pool);
        gatedActivation(m_gate.size());
        layer.down.multiply(m_gate.data(), count, m_projected.data(), m_pool);
        for (size_t i = 0; i < m_hidden.size(); ++i) m_hidden[i] += m_projected[i];
    }
    m_position += count;

    rmsNorm(m_hidden.data() + size_t(count - 1) * H, m_model->finalNorm().data(), H, c.rmsNormEps, m_normed.data());
    logits.resize(size_t(c.vocabularySize));
    m_model->outputProjection().multiply(m_normed.data(), 1, logits.data(), m_pool);
    m_cache.trim(m_position);
}
