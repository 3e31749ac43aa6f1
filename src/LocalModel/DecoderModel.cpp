#include "LocalModel/DecoderModel.h"

#include "LocalModel/LocalModelError.h"
#include "LocalModel/RowParallel.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <thread>
#include <string>
#include <system_error>

namespace {

struct Located {
    const SafetensorsFile* file;
    const SafetensorsFile::Entry* entry;
};

std::string shapeText(const std::vector<int64_t>& shape) {
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

class TensorTable {
public:
    void add(const SafetensorsFile& file, const QString& fileName) {
        for (const auto& [name, entry] : file.index()) {
            if (!m_tensors.emplace(name, Located{&file, &entry}).second)
                throw LocalModelError("damaged model folder: tensor " + name + " appears twice (" +
                                      fileName.toStdString() + ")");
        }
    }

    TensorView get(const std::string& name, const std::vector<int64_t>& shape) const {
        auto it = m_tensors.find(name);
        if (it == m_tensors.end()) throw LocalModelError("damaged model folder: tensor " + name + " is missing");
        const TensorView view = it->second.file->view(*it->second.entry);
        if (view.shape != shape)
            throw LocalModelError("damaged model folder: tensor " + name + " has shape " + shapeText(view.shape) +
                                  ", expected " + shapeText(shape));
        return view;
    }

    std::vector<float> vector(const std::string& name, int size) const {
        const TensorView view = get(name, {size});
        if (view.type == TensorType::U32)
            throw LocalModelError("damaged model folder: tensor " + name + " is not a float tensor");
        std::vector<float> out(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i) out[size_t(i)] = readFloat(view.type, view.data, i);
        return out;
    }

    QuantizedMatrix matrix(const std::string& prefix, int rows, int cols, int groupSize) const {
        const TensorView weight = get(prefix + ".weight", {rows, cols / 8});
        if (weight.type != TensorType::U32)
            throw LocalModelError("unsupported model: " + prefix + " is not 4-bit quantised");
        const TensorView scales = get(prefix + ".scales", {rows, cols / groupSize});
        const TensorView biases = get(prefix + ".biases", {rows, cols / groupSize});
        if (scales.type == TensorType::U32 || scales.type != biases.type)
            throw LocalModelError("damaged model folder: " + prefix + " has scales and biases of different types");
        QuantizedMatrix m =
            QuantizedMatrix::repack(weight.data, scales.data, biases.data, scales.type, rows, cols, groupSize);
        // The repacked copy replaces the file's pages, so the weights are held once.
        for (const char* part : {".weight", ".scales", ".biases"}) release(prefix + part);
        return m;
    }

    void release(const std::string& name) const {
        const Located& located = m_tensors.at(name);
        located.file->release(located.file->view(*located.entry));
    }

private:
    std::map<std::string, Located> m_tensors;
};

}  // namespace

std::shared_ptr<const DecoderModel> DecoderModel::load(const QString& folder) {
    const QDir dir(folder);
    QFile configFile(dir.filePath(QStringLiteral("config.json")));
    if (!configFile.open(QIODevice::ReadOnly)) throw LocalModelError("damaged model folder: config.json is missing");
    auto model = std::shared_ptr<DecoderModel>(new DecoderModel);
    model->m_config = DecoderConfig::fromJson(configFile.readAll());
    const DecoderConfig& c = model->m_config;

    const QStringList names = dir.entryList({QStringLiteral("*.safetensors")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) throw LocalModelError("damaged model folder: no .safetensors file");
    std::vector<std::unique_ptr<SafetensorsFile>> files;  // unmapped when the load returns
    TensorTable table;
    for (const QString& name : names) {
        files.push_back(SafetensorsFile::open(dir.filePath(name)));
        table.add(*files.back(), name);
        model->m_fileBytes += files.back()->size();
    }

    const int g = c.groupSize;
    const int attention = c.attentionHeads * c.headDim;
    const int keyValue = c.keyValueHeads * c.headDim;
    model->m_tiedOutput = c.tiedEmbeddings;
    model->m_layers.resize(size_t(c.layers));
    // Piece 0 is the embedding, the output projection and the final norm; piece i the layer i - 1.
    auto readPiece = [&](int piece) {
        if (piece == 0) {
            model->m_embedding = table.matrix("model.embed_tokens", c.vocabularySize, c.hiddenSize, g);
            if (!c.tiedEmbeddings) model->m_output = table.matrix("lm_head", c.vocabularySize, c.hiddenSize, g);
            model->m_finalNorm = table.vector("model.norm.weight", c.hiddenSize);
            return;
        }
        const std::string p = "model.layers." + std::to_string(piece - 1) + ".";
        Layer& layer = model->m_layers[size_t(piece - 1)];
        layer.inputNorm = table.vector(p + "input_layernorm.weight", c.hiddenSize);
        layer.postAttentionNorm = table.vector(p + "post_attention_layernorm.weight", c.hiddenSize);
        layer.queryNorm = table.vector(p + "self_attn.q_norm.weight", c.headDim);
        layer.keyNorm = table.vector(p + "self_attn.k_norm.weight", c.headDim);
        layer.query = table.matrix(p + "self_attn.q_proj", attention, c.hiddenSize, g);
        layer.key = table.matrix(p + "self_attn.k_proj", keyValue, c.hiddenSize, g);
        layer.value = table.matrix(p + "self_attn.v_proj", keyValue, c.hiddenSize, g);
        layer.output = table.matrix(p + "self_attn.o_proj", c.hiddenSize, attention, g);
        layer.gate = table.matrix(p + "mlp.gate_proj", c.intermediateSize, c.hiddenSize, g);
        layer.up = table.matrix(p + "mlp.up_proj", c.intermediateSize, c.hiddenSize, g);
        layer.down = table.matrix(p + "mlp.down_proj", c.hiddenSize, c.intermediateSize, g);
    };
    // Repacking reads and writes every weight once: the pieces are shared out between a few
    // threads of the load's own (past four, the memory is the limit: measured, more threads
    // load no faster). The first failure in folder order is the one reported.
    const int pieces = c.layers + 1;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(pieces));
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto readPieces = [&] {
        // A piece taken is always read, so every piece before a failed one is read too.
        while (!failed) {
            const int piece = next++;
            if (piece >= pieces) break;
            try {
                readPiece(piece);
            } catch (...) {
                failures[size_t(piece)] = std::current_exception();
                failed = true;
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        const int threads = std::min({RowParallel::coreCount(), 4, pieces});
        try {
            for (int i = 1; i < threads; ++i) helpers.emplace_back(readPieces);
        } catch (const std::system_error&) {
            // A helper the system refuses leaves its pieces to the threads that did start.
        }
        readPieces();
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return model;
}

size_t DecoderModel::fileBytes() const { return m_fileBytes; }
