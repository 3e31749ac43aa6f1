#include "LocalModel/CpuModelContainer.h"
#include "LocalModel/DecoderSession.h"
#include "LocalModel/LinuxLocalModelRuntime.h"
#include "LocalModel/LocalModelError.h"
#include "LocalModel/RowParallel.h"
#include "LocalModel/TokenSampler.h"
#include "support/EventLoopUtil.h"
#include "support/ReferenceDecoder.h"
#include "support/SmallTokenizer.h"
#include "support/SyntheticModel.h"
#include "support/WaitFor.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using testing_support::spinUntil;

struct Outcome {
    QStringList pieces;
    QString error;  // "" when the stream finished normally
};

QCoro::Task<Outcome> collect(QCoro::AsyncGenerator<QString> stream, int stopAfter = -1,
                             CancellationToken cancelAfterFirst = CancellationToken::none()) {
    Outcome out;
    try {
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
            out.pieces.append(*it);
            if (stopAfter >= 0 && out.pieces.size() >= stopAfter) co_return out;  // dropping the stream
            cancelAfterFirst.cancel();
        }
    } catch (const LocalModelError& e) {
        out.error = QString::fromUtf8(e.what());
    } catch (const CancelledError&) {
        out.error = QStringLiteral("<cancelled>");
    }
    co_return out;
}

GenerationParameters greedy(std::optional<int> maxTokens) {
    GenerationParameters p;
    p.temperature = 0.0f;
    p.maxTokens = maxTokens;
    p.prefillStepSize = 7;
    return p;
}

struct CpuRuntimeTest : ::testing::Test {
    RowParallel pool{RowParallel::coreCount()};
    QTemporaryDir dir;
    std::shared_ptr<SmallTokenizer> tokenizer = std::make_shared<SmallTokenizer>();
    const QString instructions = QStringLiteral("Fix.");
    const QString prompt = QStringLiteral("teh cat");

    void SetUp() override {
        SyntheticModel model;
        model.seed = 5;
        model.write(dir.path());
    }
    std::vector<int> promptIds() const {
        const QList<int> ids = tokenizer->applyChatTemplate(
            {{{"role", "system"}, {"content", instructions}}, {{"role", "user"}, {"content", prompt}}}, {}, {});
        return {ids.begin(), ids.end()};
    }
    std::shared_ptr<LocalModelContainer> load() {
        LinuxLocalModelRuntime runtime(pool);
        return testing_support::waitFor<std::shared_ptr<LocalModelContainer>>(
            runtime.loadContainer(dir.path(), std::make_shared<SmallTokenizerLoader>(tokenizer)));
    }
};

TEST_F(CpuRuntimeTest, TheAnswerStreamsTheGreedyTokensUntilTheEndToken) {
    const ReferenceDecoder reference = ReferenceDecoder::run(dir.path(), promptIds(), 10);
    // The end token is the reference's fifth token: the answer is the four before it.
    tokenizer->endId = reference.tokens[4];
    std::vector<int> expected;
    for (int token : reference.tokens) {
        if (token == tokenizer->endId) break;
        expected.push_back(token);
    }
    ASSERT_FALSE(expected.empty());
    QString expectedText;
    for (int token : expected) expectedText += QStringLiteral("<%1>").arg(token);

    const auto container = load();
    const Outcome out =
        testing_support::waitFor<Outcome>(collect(container->respond(instructions, greedy(64), prompt, CancellationToken())));
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.pieces.join(QString()), expectedText);
    for (const QString& piece : out.pieces) EXPECT_FALSE(piece.isEmpty());
}

TEST_F(CpuRuntimeTest, MaxTokensEndsTheAnswerAndUnsupportedRequestsFail) {
    const auto container = load();
    for (int limit : {0, 1, 6}) {
        const Outcome out = testing_support::waitFor<Outcome>(
            collect(container->respond(instructions, greedy(limit), prompt, CancellationToken())));
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(out.pieces.join(QString()).count('<'), limit);
    }
    GenerationParameters quantisedCache = greedy(4);
    quantisedCache.kvBits = 8;
    const Outcome refused = testing_support::waitFor<Outcome>(
        collect(container->respond(instructions, quantisedCache, prompt, CancellationToken())));
    EXPECT_EQ(refused.error, "unsupported: a quantised key-value cache");
    EXPECT_TRUE(refused.pieces.isEmpty());
}

// The conversation never grows past the model's context: a longer prompt is refused with the
// sizes, and an answer ends where the context does.
TEST_F(CpuRuntimeTest, TheContextLimitRefusesALongerPromptAndEndsTheAnswer) {
    const int promptLength = int(promptIds().size());
    for (const int room : {0, 1, 3}) {
        SCOPED_TRACE(room);
        QTemporaryDir folder;
        SyntheticModel model;
        model.seed = 5;
        model.maxPositions = promptLength + room;
        model.write(folder.path());
        LinuxLocalModelRuntime runtime(pool);
        const auto container = testing_support::waitFor<std::shared_ptr<LocalModelContainer>>(
            runtime.loadContainer(folder.path(), std::make_shared<SmallTokenizerLoader>(tokenizer)));
        const Outcome out = testing_support::waitFor<Outcome>(
            collect(container->respond(instructions, greedy(64), prompt, CancellationToken())));
        if (room == 0) {
            EXPECT_EQ(out.error, QStringLiteral("the text is too long for the local model: the prompt is %1 tokens "
                                                "and the model takes at most %2")
                                     .arg(promptLength)
                                     .arg(promptLength - 1));
            EXPECT_TRUE(out.pieces.isEmpty());
        } else {
            EXPECT_EQ(out.error, "");
            // The first answer token needs no room of its own; each one after it takes one position.
            EXPECT_EQ(out.pieces.join(QString()).count('<'), room + 1);
        }
    }
    // Without a limit of its own, the budget decides: 2 GiB of float keys and values.
    DecoderConfig pinned;
    pinned.layers = 36;
    pinned.keyValueHeads = 8;
    pinned.headDim = 128;
    EXPECT_EQ(DecoderSession::capacity(pinned, std::nullopt), 7281);
    pinned.maxPositions = 4096;
    EXPECT_EQ(DecoderSession::capacity(pinned, std::nullopt), 4096);
    pinned.maxPositions = 40960;
    EXPECT_EQ(DecoderSession::capacity(pinned, 512), 40960) << "a bounded cache needs no budget";
}

TEST_F(CpuRuntimeTest, ADamagedFolderFailsTheLoadWithTheRuntimesError) {
    QFile::remove(dir.path() + "/model.safetensors");
    try {
        load();
        ADD_FAILURE() << "a folder without weights loaded";
    } catch (const LocalModelError& e) {
        EXPECT_STREQ(e.what(), "damaged model folder: no .safetensors file");
    }
}

// An answer without a limit or an end token runs until it is stopped; the generating thread
// lets go of the model when it ends, so the model's release shows that generation stopped.
TEST_F(CpuRuntimeTest, CancellingOrDroppingTheStreamStopsGeneration) {
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "dropped");
        std::shared_ptr<const DecoderModel> model = DecoderModel::load(dir.path());
        std::weak_ptr<const DecoderModel> watch = model;
        auto container = std::make_shared<CpuModelContainer>(std::move(model), tokenizer, pool);
        GenerationParameters endless = greedy(std::nullopt);
        CancellationToken token;
        const Outcome out = testing_support::waitFor<Outcome>(
            collect(container->respond(instructions, endless, prompt, token), cancel ? -1 : 2, cancel ? token : CancellationToken::none()));
        if (cancel) EXPECT_EQ(out.error, "<cancelled>");
        EXPECT_GE(out.pieces.size(), 1);
        container.reset();
        EXPECT_TRUE(spinUntil([&] { return watch.expired(); }, 10000)) << "generation went on";
    }
}

// A container that tells the thread it ended on.
class WatchedContainer final : public LocalModelContainer {
public:
    explicit WatchedContainer(std::promise<std::thread::id>& ended) : m_ended(ended) {}
    ~WatchedContainer() override { m_ended.set_value(std::this_thread::get_id()); }
    QCoro::AsyncGenerator<QString> respond(QString, GenerationParameters, QString, CancellationToken) override {
        throw std::logic_error("not asked for an answer");
    }

private:
    std::promise<std::thread::id>& m_ended;
};

// Giving back a model of gigabytes takes tens of milliseconds, which the caller (the main
// thread, at the idle unload) must not wait for.
TEST(CpuRuntimeReleaseTest, AReleasedModelIsDroppedOffTheCallingThread) {
    RowParallel pool(1);
    LinuxLocalModelRuntime runtime(pool);
    std::promise<std::thread::id> ended;
    std::future<std::thread::id> endedOn = ended.get_future();
    runtime.release(std::make_shared<WatchedContainer>(ended));
    ASSERT_EQ(endedOn.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(endedOn.get(), std::this_thread::get_id());
}

TEST(TokenSamplerTest, PenaltiesChangeOnlyTheTokensOfTheirContext) {
    struct Case {
        const char* name;
        std::function<void(GenerationParameters&)> set;
        std::vector<float> expected;
    };
    // Context: token 1 three times and token 2 once within the last four; token 0 is older.
    const std::vector<int> context{0, 0, 1, 2, 1, 1};
    const std::vector<float> logits{2.0f, 2.0f, -2.0f, 1.0f};
    const std::vector<Case> cases{
        {"repetition divides positive and multiplies negative logits once per token",
         [](GenerationParameters& p) { p.repetitionPenalty = 2.0f, p.repetitionContextSize = 4; },
         {2.0f, 1.0f, -4.0f, 1.0f}},
        {"presence subtracts once per token",
         [](GenerationParameters& p) { p.presencePenalty = 0.5f, p.presenceContextSize = 4; },
         {2.0f, 1.5f, -2.5f, 1.0f}},
        {"frequency subtracts per occurrence",
         [](GenerationParameters& p) { p.frequencyPenalty = 0.5f, p.frequencyContextSize = 4; },
         {2.0f, 0.5f, -2.5f, 1.0f}},
        {"a context of six reaches the oldest tokens",
         [](GenerationParameters& p) { p.presencePenalty = 1.0f, p.presenceContextSize = 6; },
         {1.0f, 1.0f, -3.0f, 1.0f}},
        {"no penalty, no change", [](GenerationParameters&) {}, {2.0f, 2.0f, -2.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationParameters p;
        c.set(p);
        std::vector<float> out = logits;
        TokenSampler::applyPenalties(p, out, context);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(TokenSamplerTest, CutsKeepOnlyTheirTokensAndTemperatureZeroIsGreedy) {
    // Probabilities about 0.49, 0.33, 0.12, 0.045, 0.016.
    const std::vector<float> logits{3.0f, 2.6f, 1.6f, 0.6f, -0.4f};
    struct Case {
        const char* name;
        std::function<void(GenerationParameters&)> set;
        std::set<int> allowed;
    };
    const std::vector<Case> cases{
        {"greedy", [](GenerationParameters& p) { p.temperature = 0.0f; }, {0}},
        {"top-k 2", [](GenerationParameters& p) { p.topK = 2; }, {0, 1}},
        {"top-p 0.8 keeps what reaches 80 percent", [](GenerationParameters& p) { p.topP = 0.8f; }, {0, 1}},
        {"min-p 0.2 drops tokens below a fifth of the best", [](GenerationParameters& p) { p.minP = 0.2f; }, {0, 1, 2}},
        {"min-p above one still keeps the best", [](GenerationParameters& p) { p.minP = 2.0f; }, {0}},
        {"no cut reaches every token", [](GenerationParameters& p) { p.temperature = 2.0f; }, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationParameters p;
        c.set(p);
        TokenSampler sampler(p, 7);
        std::set<int> seen;
        for (int i = 0; i < 3000; ++i) {
            std::vector<float> copy = logits;
            seen.insert(sampler.next(copy, {}));
        }
        EXPECT_EQ(seen, c.allowed);
    }
}

}  // namespace
