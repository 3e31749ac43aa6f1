#include "SyntheticModel.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace {

struct Random {
    uint64_t state;
    uint64_t next() {  // splitmix64: the same numbers on every machine
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    float uniform() { return float(next() >> 40) / float(1 << 24) * 2.0f - 1.0f; }  // [-1, 1)
};

uint16_t toBfloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    bits += 0x7fff + ((bits >> 16) & 1);  // round to nearest even
    return uint16_t(bits >> 16);
}

uint16_t toHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    uint32_t mantissa = bits & 0x7fffff;
    if (exponent <= 0) return uint16_t(sign);  // tiny values become zero; none are written here
    if (exponent >= 31) return uint16_t(sign | 0x7c00);
    uint32_t half = sign | (uint32_t(exponent) << 10) | (mantissa >> 13);
    if ((mantissa & 0x1fff) > 0x1000 || ((mantissa & 0x1fff) == 0x1000 && (half & 1))) ++half;
    return uint16_t(half);
}

struct Tensor {
    std::string dtype;
    std::vector<int64_t> shape;
    std::string bytes;
};

class Writer {
public:
    Writer(const SyntheticModel& spec) : m_spec(spec), m_random{spec.seed} {}

    void appendFloat(std::string& out, float value) const {
        if (m_spec.scaleType == TensorType::F32) {
            out.append(reinterpret_cast<const char*>(&value), 4);
        } else {
            const uint16_t half = m_spec.scaleType == TensorType::F16 ? toHalf(value) : toBfloat(value);
            out.append(reinterpret_cast<const char*>(&half), 2);
        }
    }
    std::string dtype() const {
        return m_spec.scaleType == TensorType::F32 ? "F32" : m_spec.scaleType == TensorType::F16 ? "F16" : "BF16";
    }

    void vector(const std::string& name, int size, float center, float spread) {
        Tensor t{dtype(), {size}, {}};
        for (int i = 0; i < size; ++i) appendFloat(t.bytes, center + spread * m_random.uniform());
        m_tensors[name] = std::move(t);
    }

    using Rows = std::map<int, std::vector<float>>;
    // `given` replaces the random values of its rows; `keep` receives the values of its rows.
    void matrix(const std::string& prefix, int rows, int cols, float amplitude, int boostedRow = -1, float boost = 1,
                const Rows* given = nullptr, Rows* keep = nullptr) {
        const int g = m_spec.groupSize, groups = cols / g;
        Tensor weight{"U32", {rows, cols / 8}, {}}, scales{dtype(), {rows, groups}, {}}, biases{dtype(), {rows, groups}, {}};
        weight.bytes.reserve(size_t(rows) * cols / 2);
        std::vector<float> values(static_cast<size_t>(g));
        std::vector<uint8_t> q(static_cast<size_t>(g));
        for (int r = 0; r < rows; ++r) {
            const float rowAmplitude = amplitude * (r == boostedRow ? boost : 1.0f);
            for (int gi = 0; gi < groups; ++gi) {
                float scale, bias;
                if (m_spec.quantiseFromFloats) {
                    for (float& v : values) v = rowAmplitude * m_random.uniform();
                    if (given && given->count(r))
                        std::copy_n(given->at(r).begin() + gi * g, g, values.begin());
                    if (keep && keep->count(r))
                        std::copy(values.begin(), values.end(), (*keep)[r].begin() + gi * g);
                    const float lo = *std::min_element(values.begin(), values.end());
                    const float hi = *std::max_element(values.begin(), values.end());
                    scale = (hi - lo) / 15.0f;
                    bias = lo;
                    for (int i = 0; i < g; ++i)
                        q[size_t(i)] = scale == 0.0f ? 0
                                                     : uint8_t(std::clamp(std::lround((values[size_t(i)] - bias) / scale), 0l, 15l));
                } else {
                    scale = rowAmplitude / 7.5f;
                    bias = -rowAmplitude;
                    for (int i = 0; i < g; i += 8) {
                        const uint64_t bits = m_random.next();
                        for (int j = 0; j < 8; ++j) q[size_t(i + j)] = uint8_t((bits >> (4 * j)) & 0xf);
                    }
                }
                appendFloat(scales.bytes, scale);
                appendFloat(biases.bytes, bias);
                for (int i = 0; i < g; i += 8) {
                    uint32_t word = 0;
                    for (int j = 0; j < 8; ++j) word |= uint32_t(q[size_t(i + j)]) << (4 * j);
                    weight.bytes.append(reinterpret_cast<const char*>(&word), 4);
                }
            }
        }
        m_tensors[prefix + ".weight"] = std::move(weight);
        m_tensors[prefix + ".scales"] = std::move(scales);
        m_tensors[prefix + ".biases"] = std::move(biases);
    }

    void save(const QString& path) const {
        nlohmann::json header = nlohmann::json::object();
        uint64_t offset = 0;
        for (const auto& [name, t] : m_tensors) {
            header[name] = {{"dtype", t.dtype}, {"shape", t.shape}, {"data_offsets", {offset, offset + t.bytes.size()}}};
            offset += t.bytes.size();
        }
        header["__metadata__"] = {{"format", "mlx"}};
        std::string text = header.dump();
        while (text.size() % 8) text += ' ';
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
        const uint64_t length = text.size();
        file.write(reinterpret_cast<const char*>(&length), 8);
        file.write(text.data(), qint64(text.size()));
        for (const auto& [name, t] : m_tensors) file.write(t.bytes.data(), qint64(t.bytes.size()));
    }

private:
    const SyntheticModel& m_spec;
    Random m_random;
    std::map<std::string, Tensor> m_tensors;
};

}  // namespace

void SyntheticModel::write(const QString& folder) const {
    QDir().mkpath(folder);
    nlohmann::json config = {
        {"model_type", "qwen3"},
        {"hidden_size", hiddenSize},
        {"num_hidden_layers", layers},
        {"num_attention_heads", attentionHeads},
        {"num_key_value_heads", keyValueHeads},
        {"head_dim", headDim},
        {"intermediate_size", intermediateSize},
        {"vocab_size", vocabularySize},
        {"rms_norm_eps", rmsNormEps},
        {"rope_theta", ropeTheta},
        {"tie_word_embeddings", tiedEmbeddings},
        {"hidden_act", "silu"},
        {"attention_bias", false},
        {"rope_scaling", nullptr},
        {"quantization", {{"group_size", groupSize}, {"bits", 4}}},
    };
    if (!eosTokenIds.empty()) config["eos_token_id"] = eosTokenIds;
    if (maxPositions > 0) config["max_position_embeddings"] = maxPositions;
    QFile configFile(QDir(folder).filePath(QStringLiteral("config.json")));
    if (!configFile.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write config.json");
    configFile.write(QByteArray::fromStdString(config.dump(2)));
    configFile.close();

    Writer w(*this);
    const int q = attentionHeads * headDim, kv = keyValueHeads * headDim;
    if (!chain.empty() && tiedEmbeddings) throw std::logic_error("a chain needs a separate output projection");
    Writer::Rows kept, given;
    for (const auto& [first, second] : chain) kept[first].resize(size_t(hiddenSize));
    w.matrix("model.embed_tokens", vocabularySize, hiddenSize, 1.0f, boostedToken, boost, nullptr, &kept);
    for (const auto& [first, second] : chain) given[second] = kept[first];
    if (!tiedEmbeddings) w.matrix("lm_head", vocabularySize, hiddenSize, 0.5f, -1, 1.0f, &given);
    w.vector("model.norm.weight", hiddenSize, 1.0f, 0.2f);
    const float in = 1.0f / std::sqrt(float(hiddenSize)) * 2.0f;
    for (int l = 0; l < layers; ++l) {
        const std::string p = "model.layers." + std::to_string(l) + ".";
        w.vector(p + "input_layernorm.weight", hiddenSize, 1.0f, 0.2f);
        w.vector(p + "post_attention_layernorm.weight", hiddenSize, 1.0f, 0.2f);
        w.vector(p + "self_attn.q_norm.weight", headDim, 1.0f, 0.2f);
        w.vector(p + "self_attn.k_norm.weight", headDim, 1.0f, 0.2f);
        w.matrix(p + "self_attn.q_proj", q, hiddenSize, in);
        w.matrix(p + "self_attn.k_proj", kv, hiddenSize, in);
        w.matrix(p + "self_attn.v_proj", kv, hiddenSize, in);
        const float silent = silentLayers ? 0.0f : 1.0f;
        w.matrix(p + "self_attn.o_proj", hiddenSize, q, 1.0f / std::sqrt(float(q)) * 2.0f * residualGain * silent);
        w.matrix(p + "mlp.gate_proj", intermediateSize, hiddenSize, in);
        w.matrix(p + "mlp.up_proj", intermediateSize, hiddenSize, in);
        w.matrix(p + "mlp.down_proj", hiddenSize, intermediateSize,
                 1.0f / std::sqrt(float(intermediateSize)) * 2.0f * residualGain * silent);
    }
    w.save(QDir(folder).filePath(QStringLiteral("model.safetensors")));
}
