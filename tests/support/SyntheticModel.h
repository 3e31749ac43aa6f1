#pragma once

#include "LocalModel/SafetensorsFile.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// Writes a small model folder in the layout of the pinned model: "config.json" and one
// "model.safetensors" with 4-bit group-quantised weights drawn from a fixed seed.
struct SyntheticModel {
    int hiddenSize = 64;
    int layers = 2;
    int attentionHeads = 4;
    int keyValueHeads = 2;
    int headDim = 16;
    int intermediateSize = 128;
    int vocabularySize = 256;
    int groupSize = 64;
    bool tiedEmbeddings = true;
    float ropeTheta = 10000.0f;
    float rmsNormEps = 1e-6f;
    TensorType scaleType = TensorType::BF16;
    std::vector<int> eosTokenIds;
    int maxPositions = 0;  // "max_position_embeddings"; 0: not written
    uint64_t seed = 1;
    // How strongly each layer's output adds to the embedding; large enough that the answer is
    // not the prompt's last token repeated.
    float residualGain = 8;
    // Real weights quantised from random floats; false: random packed words and scales,
    // which is quicker for models of a real model's size.
    bool quantiseFromFloats = true;
    // The embedding row of this token is scaled up by `boost`, so that the model ends
    // its answers with it more often than by chance.
    int boostedToken = -1;
    float boost = 1.0f;
    // Layers whose outputs are zero, so each answer token depends only on the one before it;
    // with a separate output projection, `chain` then fixes the answer: after token `first`
    // the greedy choice is `second`.
    bool silentLayers = false;
    std::vector<std::pair<int, int>> chain;

    void write(const QString& folder) const;
};
