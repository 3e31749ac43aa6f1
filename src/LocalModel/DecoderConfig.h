#pragma once

#include <QByteArray>

#include <vector>

// The shape of the decoder a model folder's "config.json" describes. Only what this runtime
// runs is accepted: anything else is refused with "unsupported model: …", never guessed.
struct DecoderConfig {
    int hiddenSize = 0;
    int layers = 0;
    int attentionHeads = 0;
    int keyValueHeads = 0;
    int headDim = 0;
    int intermediateSize = 0;
    float rmsNormEps = 1e-6f;
    float ropeTheta = 10000.0f;
    bool tiedEmbeddings = false;
    int vocabularySize = 0;
    int groupSize = 0;
    int bits = 0;
    std::vector<int> eosTokenIds;  // from "eos_token_id", when present
    int maxPositions = 0;          // "max_position_embeddings"; 0 when not given

    // Throws LocalModelError.
    static DecoderConfig fromJson(const QByteArray& bytes);

private:
    static DecoderConfig parse(const QByteArray& bytes);
};
