#include "LocalModel/DecoderConfig.h"

#include "LocalModel/LocalModelError.h"

#include <nlohmann/json.hpp>

#include <string>

namespace {

[[noreturn]] void unsupported(const std::string& why) { throw LocalModelError("unsupported model: " + why); }

// A positive whole number no larger than `limit`; the limit keeps every product of sizes
// inside 64 bits.
int positive(const nlohmann::json& config, const char* key, int limit) {
    auto it = config.find(key);
    if (it == config.end()) unsupported(std::string("config.json has no ") + key);
    if (!it->is_number_integer() || it->get<int64_t>() <= 0 || it->get<int64_t>() > limit)
        unsupported(std::string("config.json has an invalid ") + key);
    return int(it->get<int64_t>());
}

float real(const nlohmann::json& config, const char* key, float fallback) {
    auto it = config.find(key);
    if (it == config.end()) return fallback;
    if (!it->is_number() || it->get<double>() <= 0) unsupported(std::string("config.json has an invalid ") + key);
    return it->get<float>();
}

bool flag(const nlohmann::json& config, const char* key) {
    auto it = config.find(key);
    if (it == config.end() || it->is_null()) return false;
    if (!it->is_boolean()) unsupported(std::string("config.json has an invalid ") + key);
    return it->get<bool>();
}

}  // namespace

DecoderConfig DecoderConfig::fromJson(const QByteArray& bytes) {
    try {
        return parse(bytes);
    } catch (const nlohmann::json::exception&) {
        unsupported("config.json has a value of the wrong kind");
    }
}

DecoderConfig DecoderConfig::parse(const QByteArray& bytes) {
    const nlohmann::json config = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (config.is_discarded() || !config.is_object()) unsupported("config.json is not a JSON object");

    const auto type = config.find("model_type");
    if (type == config.end() || !type->is_string()) unsupported("config.json names no model type");
    if (type->get<std::string>() != "qwen3") unsupported("model type " + type->get<std::string>());
    if (auto act = config.find("hidden_act"); act != config.end() && *act != "silu")
        unsupported("activation " + act->dump());
    if (auto scaling = config.find("rope_scaling"); scaling != config.end() && !scaling->is_null())
        unsupported("rotary scaling");
    if (flag(config, "attention_bias")) unsupported("attention bias");

    DecoderConfig c;
    c.hiddenSize = positive(config, "hidden_size", 1 << 16);
    c.layers = positive(config, "num_hidden_layers", 1024);
    c.attentionHeads = positive(config, "num_attention_heads", 1024);
    c.keyValueHeads = config.contains("num_key_value_heads") ? positive(config, "num_key_value_heads", 1024)
                                                             : c.attentionHeads;
    c.headDim = config.contains("head_dim") ? positive(config, "head_dim", 4096) : c.hiddenSize / c.attentionHeads;
    c.intermediateSize = positive(config, "intermediate_size", 1 << 18);
    c.vocabularySize = positive(config, "vocab_size", 1 << 22);
    c.rmsNormEps = real(config, "rms_norm_eps", 1e-6f);
    c.ropeTheta = real(config, "rope_theta", 10000.0f);
    c.tiedEmbeddings = flag(config, "tie_word_embeddings");
    if (config.contains("max_position_embeddings")) c.maxPositions = positive(config, "max_position_embeddings", 1 << 24);

    if (c.attentionHeads % c.keyValueHeads != 0) unsupported("query heads not a multiple of key-value heads");
    if (c.headDim % 2 != 0) unsupported("odd head dimension");

    auto eos = config.find("eos_token_id");
    if (eos != config.end()) {
        if (eos->is_number_integer()) c.eosTokenIds.push_back(eos->get<int>());
        else if (eos->is_array())
            for (const auto& id : *eos)
                if (id.is_number_integer()) c.eosTokenIds.push_back(id.get<int>());
    }

    auto quant = config.find("quantization");
    if (quant == config.end()) quant = config.find("quantization_config");
    if (quant == config.end() || !quant->is_object()) unsupported("weights are not quantised");
    c.groupSize = positive(*quant, "group_size", 1 << 16);
    c.bits = positive(*quant, "bits", 64);
    if (c.bits != 4) unsupported(std::to_string(c.bits) + "-bit weights");
    if (auto mode = quant->find("mode"); mode != quant->end() && *mode != "affine")
        unsupported("quantisation mode " + mode->dump());
    // Per-layer entries that differ from the whole model's are not run here.
    for (auto it = quant->begin(); it != quant->end(); ++it) {
        if (!it.value().is_object()) continue;
        const nlohmann::json& layer = it.value();
        if (layer.value("group_size", c.groupSize) != c.groupSize || layer.value("bits", c.bits) != c.bits)
            unsupported("layer " + it.key() + " is quantised differently");
    }
    if (c.groupSize % 8 != 0) unsupported("group size " + std::to_string(c.groupSize));
    for (int dim : {c.hiddenSize, c.intermediateSize, c.attentionHeads * c.headDim})
        if (dim % c.groupSize != 0) unsupported("a layer width that is not a multiple of the group size");
    return c;
}
