#include "LocalModel/DecoderSession.h"
#include "LocalModel/LocalModelError.h"
#include "LocalModel/QuantizedMatrix.h"
#include "LocalModel/RowParallel.h"
#include "LocalModel/SafetensorsFile.h"
#include "support/InputPrecisionScope.h"
#include "support/KernelWidthTest.h"
#include "support/ReferenceDecoder.h"
#include "support/SyntheticModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

namespace {

// Greedy decoding with this runtime: the prompt in prefill steps, then one token at a time.
struct Decoded {
    std::vector<int> tokens;
    std::vector<std::vector<float>> logits;
};
Decoded decode(const QString& folder, const std::vector<int>& prompt, int steps, std::optional<int> maxKV,
               int prefillStep, int logitSteps, RowParallel& pool) {
    DecoderSession session(DecoderModel::load(folder), maxKV, pool);
    std::vector<float> logits;
    for (size_t at = 0; at < prompt.size(); at += size_t(prefillStep))
        session.forward(prompt.data() + at, int(std::min(prompt.size() - at, size_t(prefillStep))), logits);
    Decoded out;
    for (int i = 0; i < steps; ++i) {
        if (i < logitSteps) out.logits.push_back(logits);
        const int token = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        out.tokens.push_back(token);
        if (i + 1 < steps) session.forward(&token, 1, logits);
    }
    return out;
}

// The largest difference between two logit vectors; a NaN on either side is the largest of all.
float worstDifference(const std::vector<float>& got, const std::vector<float>& expected) {
    float worst = 0.0f;
    for (size_t i = 0; i < got.size(); ++i) {
        const float difference = std::abs(got[i] - expected[i]);
        if (!(difference <= worst)) worst = difference;
    }
    return worst;
}

// The same tokens as the reference, and every recorded step's logits within its tolerance.
void expectReferenceAnswer(const Decoded& got, const ReferenceDecoder& expected) {
    EXPECT_EQ(got.tokens, expected.tokens);
    ASSERT_EQ(got.logits.size(), expected.logits.size());
    for (size_t s = 0; s < got.logits.size(); ++s) {
        ASSERT_EQ(got.logits[s].size(), expected.logits[s].size());
        EXPECT_LT(worstDifference(got.logits[s], expected.logits[s]), 1e-3f) << "step " << s;
    }
}

struct Variant {
    const char* name;
    std::function<void(SyntheticModel&)> shape;
    std::optional<int> maxKV;
    int prefillStep;
    bool vectorKernel;
    int threads;
};

TEST(CpuDecoderTest, GreedyTokensAndFirstLogitsMatchTheNumpyReference) {
    const InputPrecisionScope exact(QuantizedKernels::InputPrecision::Exact);
    const std::vector<int> prompt{1, 17, 42, 99, 3, 250, 7, 64, 128, 5, 31};
    const std::vector<Variant> variants{
        {"vector kernel, tied, whole prompt at once", {}, std::nullopt, 512, true, 1},
        {"portable kernel", {}, std::nullopt, 512, false, 1},
        {"prefill in steps of 4 on three threads", {}, std::nullopt, 4, true, 3},
        {"separate output projection, half-precision scales",
         [](SyntheticModel& m) {
             m.tiedEmbeddings = false;
             m.scaleType = TensorType::F16;
         },
         std::nullopt, 3, true, 2},
        {"float scales, groups of 32 (portable path), wider model",
         [](SyntheticModel& m) {
             m.scaleType = TensorType::F32;
             m.groupSize = 32;
             m.hiddenSize = 96;
             m.intermediateSize = 160;
             m.attentionHeads = 6;
             m.keyValueHeads = 3;
         },
         std::nullopt, 5, true, 1},
        {"rotating cache of 8 behind a longer prompt", {}, 8, 3, true, 1},
        {"rotating cache of 6, one step at a time", [](SyntheticModel& m) { m.seed = 5; }, 6, 1, false, 1},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        QTemporaryDir dir;
        SyntheticModel model;
        if (v.shape) v.shape(model);
        model.write(dir.path());
        const int steps = 14, logitSteps = 3;
        const ReferenceDecoder expected = ReferenceDecoder::run(dir.path(), prompt, steps, v.maxKV, logitSteps);

        QuantizedKernels::setVectorKernelAllowed(v.vectorKernel);
        RowParallel pool(v.threads);
        const Decoded got = decode(dir.path(), prompt, steps, v.maxKV, v.prefillStep, logitSteps, pool);
        QuantizedKernels::setVectorKernelAllowed(true);

        EXPECT_EQ(got.tokens, expected.tokens);
        // A fixture whose answer is one token repeated would hide faults in the later steps.
        EXPECT_GE(std::set<int>(expected.tokens.begin(), expected.tokens.end()).size(), 3u);
        ASSERT_EQ(got.logits.size(), expected.logits.size());
        for (size_t s = 0; s < got.logits.size(); ++s) {
            ASSERT_EQ(got.logits[s].size(), expected.logits[s].size());
            float worst = 0.0f;
            for (size_t i = 0; i < got.logits[s].size(); ++i)
                worst = std::max(worst, std::abs(got.logits[s][i] - expected.logits[s][i]));
            EXPECT_LT(worst, 1e-3f) << "step " << s;
        }
    }
}

// The test above runs the widest kernel; every narrower vector kernel this processor runs
// matches the reference too, for a prompt in steps (the kernels of several inputs) and the
// tokens after it (the kernels of one), with both kinds of 16-bit scales.
TEST(CpuDecoderTest, EveryVectorKernelWidthMatchesTheNumpyReference) {
    const InputPrecisionScope exact(QuantizedKernels::InputPrecision::Exact);
    using QuantizedKernels::Kernel;
    std::vector<Kernel> kernels;
    if (QuantizedKernels::avx2Available()) kernels.push_back(Kernel::Avx2);
    if (QuantizedKernels::avx512Available()) kernels.push_back(Kernel::Avx512);
    if (kernels.empty()) GTEST_SKIP() << "this processor has no vector kernel";
    const std::vector<int> prompt{1, 17, 42, 99, 3, 250, 7, 64, 128, 5, 31};
    for (TensorType scales : {TensorType::BF16, TensorType::F16}) {
        QTemporaryDir dir;
        SyntheticModel model;
        model.scaleType = scales;
        model.tiedEmbeddings = scales == TensorType::BF16;
        model.write(dir.path());
        const int steps = 14, logitSteps = 3;
        const ReferenceDecoder expected = ReferenceDecoder::run(dir.path(), prompt, steps, std::nullopt, logitSteps);
        for (Kernel kernel : kernels) {
            SCOPED_TRACE(std::string(kernel == Kernel::Avx512 ? "512-bit" : "256-bit") +
                         (scales == TensorType::BF16 ? ", bfloat scales" : ", half scales"));
            QuantizedKernels::setWidestKernel(kernel);
            RowParallel pool(3);
            const Decoded got = decode(dir.path(), prompt, steps, std::nullopt, 4, logitSteps, pool);
            QuantizedKernels::setWidestKernel(Kernel::Avx512);
            expectReferenceAnswer(got, expected);
        }
    }
}

// A model wide enough and a conversation long enough that every step between the matrix
// products is split over the pool, in prefill and in decode: the norms and the rotation per
// token and head, the activation per element, and the attention over more than a hundred
// cached positions. The answer is the reference's whatever the number of threads.
TEST(CpuDecoderTest, StepsSplitOverThePoolMatchTheNumpyReference) {
    const InputPrecisionScope exact(QuantizedKernels::InputPrecision::Exact);
    QTemporaryDir dir;
    const SyntheticModel wide{.hiddenSize = 256, .layers = 2, .attentionHeads = 8, .keyValueHeads = 2, .headDim = 32,
                              .intermediateSize = 512, .seed = 11};
    wide.write(dir.path());
    std::vector<int> prompt(150);
    for (size_t i = 0; i < prompt.size(); ++i) prompt[i] = int(i * 53 % 253);
    const int steps = 10, logitSteps = 4;
    const ReferenceDecoder expected = ReferenceDecoder::run(dir.path(), prompt, steps, std::nullopt, logitSteps);
    EXPECT_GE(std::set<int>(expected.tokens.begin(), expected.tokens.end()).size(), 3u);
    using QuantizedKernels::Kernel;
    for (auto [kernel, threads] : {std::pair{Kernel::Avx512, 1}, {Kernel::Avx512, 4}, {Kernel::Avx512, 7},
                                   {Kernel::Avx2, 1}, {Kernel::Avx2, 5}}) {
        SCOPED_TRACE(testing::Message() << (kernel == Kernel::Avx512 ? "widest kernel, " : "256-bit kernel, ")
                                        << threads << " threads");
        QuantizedKernels::setWidestKernel(kernel);
        RowParallel pool(threads);
        const Decoded got = decode(dir.path(), prompt, steps, std::nullopt, 64, logitSteps, pool);
        QuantizedKernels::setWidestKernel(Kernel::Avx512);
        expectReferenceAnswer(got, expected);
    }
}

// A prompt run in blocks (the matrix-matrix kernels, several tiles of inputs) and the same
// prompt run one token at a time (the kernels for one input) leave the same logits, and the
// answers that follow are the same tokens.
TEST(CpuDecoderTest, PrefillInBlocksMatchesPrefillTokenByToken) {
    const InputPrecisionScope exact(QuantizedKernels::InputPrecision::Exact);
    struct Block {
        const char* name;
        int prefillStep;
        QuantizedKernels::Kernel kernel;
        int threads;
    };
    using QuantizedKernels::Kernel;
    const std::vector<Block> blocks{
        {"whole prompt, 512-bit", 512, Kernel::Avx512, 1},
        {"blocks of 16 on four threads, 512-bit", 16, Kernel::Avx512, 4},
        {"blocks of 7, 256-bit", 7, Kernel::Avx2, 2},
        {"whole prompt, portable", 512, Kernel::Portable, 1},
    };
    QTemporaryDir dir;
    const SyntheticModel spec{.hiddenSize = 256, .layers = 2, .attentionHeads = 8, .keyValueHeads = 2, .headDim = 32,
                              .intermediateSize = 512, .seed = 3};
    spec.write(dir.path());
    std::vector<int> prompt(75);
    for (size_t i = 0; i < prompt.size(); ++i) prompt[i] = int(i * 37 % 251);
    const int steps = 6, logitSteps = 1;
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.name);
        QuantizedKernels::setWidestKernel(b.kernel);
        RowParallel pool(b.threads);
        const Decoded blocked = decode(dir.path(), prompt, steps, std::nullopt, b.prefillStep, logitSteps, pool);
        const Decoded single = decode(dir.path(), prompt, steps, std::nullopt, 1, logitSteps, pool);
        QuantizedKernels::setWidestKernel(Kernel::Avx512);

        EXPECT_EQ(blocked.tokens, single.tokens);
        ASSERT_EQ(blocked.logits.front().size(), single.logits.front().size());
        EXPECT_LT(worstDifference(blocked.logits.front(), single.logits.front()), 1e-3f);
    }
}

// The model's distribution over the next token, as logarithms.
std::vector<double> logSoftmax(const std::vector<float>& logits) {
    const double top = *std::max_element(logits.begin(), logits.end());
    double total = 0;
    for (float l : logits) total += std::exp(double(l) - top);
    std::vector<double> out(logits.size());
    for (size_t i = 0; i < logits.size(); ++i) out[i] = double(logits[i]) - top - std::log(total);
    return out;
}

// The reference's distribution against ours: Σ p log(p / q). A NaN anywhere gives NaN.
double klDivergence(const std::vector<float>& reference, const std::vector<float>& got) {
    const std::vector<double> p = logSoftmax(reference), q = logSoftmax(got);
    double kl = 0;
    for (size_t i = 0; i < p.size(); ++i) kl += std::exp(p[i]) * (p[i] - q[i]);
    return kl;
}

struct Fixture {
    const char* name;
    std::function<void(SyntheticModel&)> shape;
    std::vector<int> prompt;
    std::optional<int> maxKV;
    int prefillStep;
};

std::vector<int> counting(int length, int factor, int modulo) {
    std::vector<int> prompt(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) prompt[size_t(i)] = i * factor % modulo;
    return prompt;
}

class OneByteDecoder : public KernelWidthTest {};

// One byte per input (decode, and the 256-bit prefill), fed the reference's own tokens after
// the prompt: at every step the next-token distribution stays within a KL divergence of 0.1 of
// the reference's, 0.01 on average, and where the reference's two best tokens are more than
// 0.5 apart its best is ours.
TEST_P(OneByteDecoder, FollowsTheReferenceFedItsOwnTokens) {
    const std::vector<int> prompt{1, 17, 42, 99, 3, 250, 7, 64, 128, 5, 31};
    const std::vector<Fixture> fixtures{
        {"tied, whole prompt at once", {}, prompt, std::nullopt, 512},
        {"every token one at a time", [](SyntheticModel& m) { m.seed = 5; }, prompt, std::nullopt, 1},
        {"separate output projection, half scales",
         [](SyntheticModel& m) {
             m.tiedEmbeddings = false;
             m.scaleType = TensorType::F16;
         },
         prompt, std::nullopt, 3},
        {"float scales", [](SyntheticModel& m) { m.scaleType = TensorType::F32; m.seed = 7; }, prompt, std::nullopt, 4},
        {"groups of 128, wider",
         [](SyntheticModel& m) {
             m.groupSize = 128;
             m.hiddenSize = 128;
             m.attentionHeads = 8;
             m.intermediateSize = 256;
             m.seed = 9;
         },
         counting(20, 31, 256), std::nullopt, 5},
        {"wide heads, long prompt",
         [](SyntheticModel& m) {
             m.hiddenSize = 256;
             m.attentionHeads = 8;
             m.keyValueHeads = 2;
             m.headDim = 32;
             m.intermediateSize = 512;
             m.seed = 11;
         },
         counting(60, 53, 253), std::nullopt, 16},
        {"rotating cache of 8", {}, prompt, 8, 3},
        {"weaker residual", [](SyntheticModel& m) { m.residualGain = 4; m.seed = 2; }, prompt, std::nullopt, 512},
        {"three layers", [](SyntheticModel& m) { m.layers = 3; m.seed = 3; }, counting(15, 7, 256), std::nullopt, 2},
        {"another prompt", [](SyntheticModel& m) { m.seed = 17; }, counting(9, 101, 256), std::nullopt, 512},
        {"one key-value head",
         [](SyntheticModel& m) {
             m.hiddenSize = 128;
             m.headDim = 32;
             m.keyValueHeads = 1;
             m.seed = 13;
         },
         prompt, std::nullopt, 4},
        {"bfloat scales, separate output", [](SyntheticModel& m) { m.tiedEmbeddings = false; m.seed = 21; }, prompt,
         std::nullopt, 1},
    };
    const int steps = 16;
    double worst = 0, total = 0;
    int compared = 0, decided = 0;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        QTemporaryDir dir;
        SyntheticModel model;
        if (f.shape) f.shape(model);
        model.write(dir.path());
        const ReferenceDecoder expected = ReferenceDecoder::run(dir.path(), f.prompt, steps, f.maxKV, steps);
        ASSERT_EQ(expected.logits.size(), size_t(steps));
        RowParallel pool(3);
        DecoderSession session(DecoderModel::load(dir.path()), f.maxKV, pool);
        std::vector<float> logits;
        for (size_t at = 0; at < f.prompt.size(); at += size_t(f.prefillStep))
            session.forward(f.prompt.data() + at, int(std::min(f.prompt.size() - at, size_t(f.prefillStep))), logits);
        for (int s = 0; s < steps; ++s) {
            const std::vector<float>& reference = expected.logits[size_t(s)];
            ASSERT_EQ(logits.size(), reference.size());
            const double kl = klDivergence(reference, logits);
            EXPECT_LE(kl, 0.1) << "step " << s;
            if (!(kl <= worst)) worst = kl;
            total += kl;
            ++compared;
            std::vector<float> sorted = reference;
            std::partial_sort(sorted.begin(), sorted.begin() + 2, sorted.end(), std::greater<>());
            if (sorted[0] - sorted[1] > 0.5f) {
                ++decided;
                EXPECT_EQ(std::max_element(logits.begin(), logits.end()) - logits.begin(), expected.tokens[size_t(s)])
                    << "step " << s << ", the reference's margin " << sorted[0] - sorted[1];
            }
            if (s + 1 < steps) session.forward(&expected.tokens[size_t(s)], 1, logits);
        }
    }
    EXPECT_LE(total / compared, 0.01);
    // A test whose fixtures never decide a token would not test the top token at all.
    EXPECT_GE(decided, compared / 2);
    std::printf("%d steps over %zu fixtures: KL worst %.4f, mean %.5f; %d steps with a margin over 0.5\n", compared,
                fixtures.size(), worst, total / compared, decided);
}

QUILLORY_FOR_EACH_KERNEL_WIDTH(OneByteDecoder);

TEST(CpuDecoderTest, TheRotatingCacheHoldsNoMoreThanItsLimitAndItsSlack) {
    QTemporaryDir dir;
    SyntheticModel{}.write(dir.path());
    RowParallel pool(1);
    DecoderSession session(DecoderModel::load(dir.path()), 8, pool);
    std::vector<float> logits;
    for (int i = 0; i < 300; ++i) {
        const int token = i % 200;
        session.forward(&token, 1, logits);
        ASSERT_LE(session.cachedPositions(), 8 + 64);
    }
    EXPECT_EQ(session.position(), 300);
}

TEST(CpuDecoderTest, TokensOutsideTheVocabularyAreRefused) {
    QTemporaryDir dir;
    SyntheticModel{}.write(dir.path());
    RowParallel pool(RowParallel::coreCount());
    DecoderSession session(DecoderModel::load(dir.path()), std::nullopt, pool);
    std::vector<float> logits;
    for (int token : {-1, 256}) EXPECT_THROW(session.forward(&token, 1, logits), LocalModelError);
}

// Each case damages a freshly written folder; loading it must give the runtime's error with
// this text, never a crash.
struct Damage {
    const char* name;
    std::function<void(const QString& folder)> apply;
    std::string message;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}
// Rewrites the header of the folder's weight file with `edit` applied to its text.
void editHeader(const QString& folder, const std::function<void(std::string&)>& edit) {
    const QString path = folder + "/model.safetensors";
    QByteArray bytes = readAll(path);
    uint64_t length;
    std::memcpy(&length, bytes.constData(), 8);
    std::string header = bytes.mid(8, qsizetype(length)).toStdString();
    edit(header);
    header.resize(length, ' ');  // same length, so the offsets of the data stay put
    bytes.replace(8, qsizetype(length), QByteArray::fromStdString(header));
    writeAll(path, bytes);
}
void replaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}
void editConfig(const QString& folder, const std::string& from, const std::string& to) {
    std::string text = readAll(folder + "/config.json").toStdString();
    replaceFirst(text, from, to);
    writeAll(folder + "/config.json", QByteArray::fromStdString(text));
}

TEST(CpuDecoderTest, DamagedOrUnsupportedFoldersGiveTheRuntimesError) {
    const std::vector<Damage> cases{
        {"truncated weights",
         [](const QString& f) {
             const QByteArray b = readAll(f + "/model.safetensors");
             writeAll(f + "/model.safetensors", b.left(b.size() - 100));
         },
         "lies past the end of the file"},
        {"file shorter than the length field",
         [](const QString& f) { writeAll(f + "/model.safetensors", "abc"); },
         "damaged model file model.safetensors: shorter than its header length"},
        {"header length past the end",
         [](const QString& f) {
             QByteArray b = readAll(f + "/model.safetensors");
             b[6] = char(0x01);
             writeAll(f + "/model.safetensors", b);
         },
         "damaged model file model.safetensors: header runs past the end of the file"},
        {"header not JSON",
         [](const QString& f) { editHeader(f, [](std::string& h) { h[0] = 'x'; }); },
         "damaged model file model.safetensors: header is not a JSON object"},
        {"tensor offsets past the end",
         [](const QString& f) {
             editHeader(f, [](std::string& h) { replaceFirst(h, "\"data_offsets\":[0,", "\"data_offsets\":[9,"); });
         },
         "size does not match its shape"},
        {"missing tensor",
         [](const QString& f) {
             editHeader(f, [](std::string& h) { replaceFirst(h, "model.layers.1.mlp.up_proj.scales", "model.layers.1.mlp.up_proj.scaleX"); });
         },
         "damaged model folder: tensor model.layers.1.mlp.up_proj.scales is missing"},
        {"wrong shape",
         [](const QString& f) { editConfig(f, "\"intermediate_size\": 128", "\"intermediate_size\": 192"); },
         "damaged model folder: tensor model.layers.0.mlp.gate_proj.weight has shape [128, 8], expected [192, 8]"},
        {"unknown element type",
         [](const QString& f) { editHeader(f, [](std::string& h) { replaceFirst(h, "\"BF16\"", "\"I8\"  "); }); },
         "unsupported model: model.safetensors tensor"},
        {"no config", [](const QString& f) { QFile::remove(f + "/config.json"); },
         "damaged model folder: config.json is missing"},
        {"no weights", [](const QString& f) { QFile::remove(f + "/model.safetensors"); },
         "damaged model folder: no .safetensors file"},
        {"another architecture", [](const QString& f) { editConfig(f, "\"qwen3\"", "\"llama\""); },
         "unsupported model: model type llama"},
        {"8-bit weights", [](const QString& f) { editConfig(f, "\"bits\": 4", "\"bits\": 8"); },
         "unsupported model: 8-bit weights"},
        {"rotary scaling", [](const QString& f) { editConfig(f, "\"rope_scaling\": null", "\"rope_scaling\": {}"); },
         "unsupported model: rotary scaling"},
        {"heads that do not group",
         [](const QString& f) { editConfig(f, "\"num_key_value_heads\": 2", "\"num_key_value_heads\": 3"); },
         "unsupported model: query heads not a multiple of key-value heads"},
        {"a size of the wrong kind",
         [](const QString& f) { editConfig(f, "\"hidden_size\": 64", "\"hidden_size\": \"64\""); },
         "unsupported model: config.json has an invalid hidden_size"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        QTemporaryDir dir;
        SyntheticModel{}.write(dir.path());
        d.apply(dir.path());
        try {
            DecoderModel::load(dir.path());
            ADD_FAILURE() << "the damaged folder loaded";
        } catch (const LocalModelError& e) {
            EXPECT_NE(std::string(e.what()).find(d.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
