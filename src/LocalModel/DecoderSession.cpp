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

// Rotates pairs (i, i + half) of one head by the angles of `position`.
void rotate(float* head, int dim, int position, const std::vector<double>& inverseFrequencies) {
    const int half = dim / 2;
    for (int i = 0; i < half; ++i) {
        const double angle = position * inverseFrequencies[size_t(i)];
        const double c = std::cos(angle), s = std::sin(angle);
        const double a = head[i], b = head[i + half];
        head[i] = float(a * c - b * s);
        head[i + half] = float(a * s + b * c);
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
    : m_model(std::move(model)), m_config(m_model->config()), m_maxKV(maxKVSize), m_pool(pool) {
    if (m_maxKV && *m_maxKV < 1) throw LocalModelError("the key-value cache size must be at least 1");
    const int half = m_config.headDim / 2;
    for (int i = 0; i < half; ++i)
        m_inverseFrequencies.push_back(std::pow(double(m_config.ropeTheta), -2.0 * i / m_config.headDim));
    m_keys.resize(size_t(m_config.layers));
    m_values.resize(size_t(m_config.layers));
}

bool DecoderSession::visible(int cached, int query) const {
    if (cached > query) return false;
    if (!m_maxKV) return true;
    const int keep = std::min(kKeptPositions, *m_maxKV);
    return cached < keep || cached > query - (*m_maxKV - keep);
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
    const size_t firstEntry = m_positions.size();
    for (int t = 0; t < count; ++t) m_positions.push_back(m_position + t);

    for (int l = 0; l < c.layers; ++l) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            m_positions.resize(firstEntry);
            for (int k = 0; k < l; ++k) {
                m_keys[size_t(k)].resize(firstEntry * kvWidth);
                m_values[size_t(k)].resize(firstEntry * kvWidth);
            }
            throw Stopped{};
        }
        const DecoderModel::Layer& layer = m_model->layers()[size_t(l)];
        for (int t = 0; t < count; ++t)
            rmsNorm(m_hidden.data() + size_t(t) * H, layer.inputNorm.data(), H, c.rmsNormEps,
                    m_normed.data() + size_t(t) * H);
        multiplyAll({&layer.query, &layer.key, &layer.value}, m_normed.data(), count,
                    {m_query.data(), m_key.data(), m_value.data()}, m_pool);
        for (int t = 0; t < count; ++t) {
            for (int h = 0; h < c.attentionHeads; ++h) {
                float* head = m_query.data() + size_t(t) * qWidth + size_t(h) * hd;
                rmsNorm(head, layer.queryNorm.data(), hd, c.rmsNormEps, head);
                rotate(head, hd, m_position + t, m_inverseFrequencies);
            }
            for (int h = 0; h < c.keyValueHeads; ++h) {
                float* head = m_key.data() + size_t(t) * kvWidth + size_t(h) * hd;
                rmsNorm(head, layer.keyNorm.data(), hd, c.rmsNormEps, head);
                rotate(head, hd, m_position + t, m_inverseFrequencies);
            }
        }
        std::vector<float>& keys = m_keys[size_t(l)];
        std::vector<float>& values = m_values[size_t(l)];
        keys.insert(keys.end(), m_key.begin(), m_key.end());
        values.insert(values.end(), m_value.begin(), m_value.end());
        attend(l, count);

        layer.output.multiply(m_attention.data(), count, m_projected.data(), m_pool);
        for (size_t i = 0; i < m_hidden.size(); ++i) m_hidden[i] += m_projected[i];

        for (int t = 0; t < count; ++t)
            rmsNorm(m_hidden.data() + size_t(t) * H, layer.postAttentionNorm.data(), H, c.rmsNormEps,
                    m_normed.data() + size_t(t) * H);
        multiplyAll({&layer.gate, &layer.up}, m_normed.data(), count, {m_gate.data(), m_up.data()}, m_pool);
        for (size_t i = 0; i < m_gate.size(); ++i) {
            const float g = m_gate[i];
            m_gate[i] = g / (1.0f + std::exp(-g)) * m_up[i];
        }
        layer.down.multiply(m_gate.data(), count, m_projected.data(), m_pool);
        for (size_t i = 0; i < m_hidden.size(); ++i) m_hidden[i] += m_projected[i];
    }
    m_position += count;

    rmsNorm(m_hidden.data() + size_t(count - 1) * H, m_model->finalNorm().data(), H, c.rmsNormEps, m_normed.data());
    logits.resize(size_t(c.vocabularySize));
    m_model->outputProjection().multiply(m_normed.data(), 1, logits.data(), m_pool);
    trimCache();
}

void DecoderSession::attend(int layer, int count) {
    const DecoderConfig& c = m_config;
    const int hd = c.headDim, qWidth = c.attentionHeads * hd, kvWidth = c.keyValueHeads * hd;
    const int groupHeads = c.attentionHeads / c.keyValueHeads;
    const float* keys = m_keys[size_t(layer)].data();
    const float* values = m_values[size_t(layer)].data();
    const int entries = int(m_positions.size());
    const float scale = 1.0f / std::sqrt(float(hd));

    auto work = [&](int64_t begin, int64_t end) {
        std::vector<float> scores(static_cast<size_t>(entries));
        std::vector<double> sum(static_cast<size_t>(hd));
        for (int64_t task = begin; task < end; ++task) {
            const int t = int(task / c.attentionHeads), h = int(task % c.attentionHeads);
            const int kvHead = h / groupHeads;
            const int position = m_position + t;
            const float* q = m_query.data() + size_t(t) * qWidth + size_t(h) * hd;
            float best = -INFINITY;
            for (int e = 0; e < entries; ++e) {
                if (!visible(m_positions[size_t(e)], position)) {
                    scores[size_t(e)] = -INFINITY;
                    continue;
                }
                const float* k = keys + size_t(e) * kvWidth + size_t(kvHead) * hd;
                float dot = 0.0f;
                for (int i = 0; i < hd; ++i) dot += q[i] * k[i];
                scores[size_t(e)] = dot * scale;
                best = std::max(best, scores[size_t(e)]);
            }
            double total = 0.0;
            std::fill(sum.begin(), sum.end(), 0.0);
            for (int e = 0; e < entries; ++e) {
                if (scores[size_t(e)] == -INFINITY) continue;
                const double w = std::exp(double(scores[size_t(e)] - best));
                total += w;
                const float* v = values + size_t(e) * kvWidth + size_t(kvHead) * hd;
                for (int i = 0; i < hd; ++i) sum[size_t(i)] += w * v[i];
            }
            float* out = m_attention.data() + size_t(t) * qWidth + size_t(h) * hd;
            for (int i = 0; i < hd; ++i) out[i] = float(sum[size_t(i)] / total);
        }
    };
    const int64_t tasks = int64_t(count) * c.attentionHeads;
    if (int64_t(entries) * tasks * hd < (1 << 16))
        work(0, tasks);
    else
        m_pool.run(tasks, 1, work);
}

void DecoderSession::trimCache() {
    if (!m_maxKV) return;
    // Compacting costs a copy of the cache, so it waits until a slack of entries has gathered.
    const size_t slack = std::max<size_t>(64, size_t(*m_maxKV) / 4);
    if (m_positions.size() <= size_t(*m_maxKV) + slack) return;
    const int kvWidth = m_config.keyValueHeads * m_config.headDim;
    size_t kept = 0;
    std::vector<size_t> from;
    for (size_t e = 0; e < m_positions.size(); ++e)
        if (visible(m_positions[e], m_position)) from.push_back(e);
    for (size_t i = 0; i < from.size(); ++i) m_positions[i] = m_positions[from[i]];
    kept = from.size();
    m_positions.resize(kept);
    for (int l = 0; l < m_config.layers; ++l) {
        for (std::vector<float>* store : {&m_keys[size_t(l)], &m_values[size_t(l)]}) {
            for (size_t i = 0; i < kept; ++i)
                std::copy_n(store->begin() + ptrdiff_t(from[i] * kvWidth), kvWidth, store->begin() + ptrdiff_t(i * kvWidth));
            store->resize(kept * size_t(kvWidth));
        }
    }
}
