#pragma once

#include "LocalModel/DecoderConfig.h"
#include "LocalModel/QuantizedMatrix.h"
#include "LocalModel/SafetensorsFile.h"

#include <QString>

#include <memory>
#include <vector>

// The weights of one decoder, read from the model folder's mapped files at load: the matrices
// repacked for the kernels, the norm vectors as floats. The files are unmapped once read.
class DecoderModel {
public:
    struct Layer {
        std::vector<float> inputNorm, postAttentionNorm, queryNorm, keyNorm;
        QuantizedMatrix query, key, value, output;
        QuantizedMatrix gate, up, down;
    };

    // Reads "config.json" and every ".safetensors" file of the folder; throws LocalModelError
    // for a damaged folder or a model this runtime does not run.
    static std::shared_ptr<const DecoderModel> load(const QString& folder);

    const DecoderConfig& config() const { return m_config; }
    const QuantizedMatrix& embedding() const { return m_embedding; }
    const QuantizedMatrix& outputProjection() const { return m_tiedOutput ? m_embedding : m_output; }
    const std::vector<Layer>& layers() const { return m_layers; }
    const std::vector<float>& finalNorm() const { return m_finalNorm; }
    // The bytes of the weight files together.
    size_t fileBytes() const;

private:
    DecoderConfig m_config;
    size_t m_fileBytes = 0;
    QuantizedMatrix m_embedding, m_output;
    bool m_tiedOutput = true;
    std::vector<Layer> m_layers;
    std::vector<float> m_finalNorm;
};
