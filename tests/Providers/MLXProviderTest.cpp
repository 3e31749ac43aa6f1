#include "Providers/MLXProvider.h"

#include "LocalModel/LinuxLocalModelRuntime.h"
#include "LocalModel/LinuxTokenizerLibrary.h"
#include "LocalModel/RowParallel.h"
#include "LocalModel/TokenizerError.h"
#include "LocalModel/TokenizerLibrary.h"
#include "Platform/UserDefaults.h"
#include "Providers/LocalTokenizerBridge.h"
#include "Providers/LocalTokenizerLoader.h"
#include "Providers/MLXModelRuntime.h"
#include "Providers/MLXModelStore.h"
#include "support/EventLoopUtil.h"
#include "support/ReferenceTokenizer.h"
#include "support/ManualClock.h"
#include "support/ScriptedModelRuntime.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testing_support::advanceInSteps;
using testing_support::drainEvents;
using testing_support::spinUntil;

struct Outcome {
    QStringList elements;
    QString error;  // "" when the stream finished normally
};

QCoro::Task<Outcome> collect(SnapshotStream stream, int stopAfter = -1) {
    Outcome out;
    try {
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
            out.elements.append(*it);
            if (stopAfter >= 0 && out.elements.size() >= stopAfter) co_return out;  // dropping the stream
        }
    } catch (const ProviderError& e) {
        out.error = e.message();
    } catch (const CancelledError&) {
        out.error = QStringLiteral("<cancelled>");
    } catch (const std::exception& e) {  // the runtime's own errors
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
}

Outcome run(const MLXProvider& engine, TransformRequest request = {QStringLiteral("Be brief."), QStringLiteral("hi")}) {
    return testing_support::waitFor<Outcome>(collect(engine.transform(std::move(request))));
}

QString installModel(UserDefaults& defaults, const QString& name) {
    const QString folder = MLXModelStore::modelsDirectory() + "/" + name;
    QDir().mkpath(folder);
    QFile f(folder + "/model.safetensors");
    f.open(QIODevice::WriteOnly);
    f.write("w");
    defaults.set("mlxModelPath", folder);
    return folder;
}

struct EngineTest : ::testing::Test {
    UserDefaults defaults;
    ManualClock clock;
    ScriptedModelRuntime scripted;
    LinuxTokenizerLibrary tokenizers;
    MLXModelRuntime::InstalledDirectory installed = [this] { return MLXModelStore::installedModelDirectory(defaults); };
    std::unique_ptr<MLXModelRuntime> runtime = std::make_unique<MLXModelRuntime>(scripted, tokenizers, clock, installed);
    MLXProvider engine{*runtime};

    void SetUp() override { QDir(MLXModelStore::modelsDirectory()).removeRecursively(); }
    void TearDown() override {
        QDir(MLXModelStore::modelsDirectory()).removeRecursively();
    }
    ProviderAvailability availability() { return testing_support::waitFor<ProviderAvailability>(engine.availability()); }
};

TEST_F(EngineTest, IdentityAndAvailability) {
    EXPECT_EQ(engine.id(), "mlx");
    EXPECT_EQ(engine.displayName(), "Local Model");
    EXPECT_EQ(availability(), ProviderAvailability::unavailable("not downloaded"));

    installModel(defaults, "m");
    EXPECT_EQ(availability(), ProviderAvailability::available());
    EXPECT_EQ(scripted.loadCount, 0) << "availability never loads the model";

    // This build's own runtime runs the model; a folder that holds no config is refused by it
    // with its own error and no text.
    RowParallel rows(RowParallel::coreCount());
    LinuxLocalModelRuntime own(rows);
    MLXModelRuntime plain(own, tokenizers, clock, installed);
    const MLXProvider ownEngine(plain);
    EXPECT_EQ(testing_support::waitFor<ProviderAvailability>(ownEngine.availability()), ProviderAvailability::available());
    const Outcome out = run(ownEngine);
    EXPECT_TRUE(out.elements.isEmpty());
    EXPECT_EQ(out.error, "damaged model folder: config.json is missing");
}

TEST_F(EngineTest, NotInstalledFailsWithoutTextOrLoad) {
    const Outcome out = run(engine);
    EXPECT_TRUE(out.elements.isEmpty());
    EXPECT_EQ(out.error, "local model not downloaded");
    EXPECT_EQ(scripted.loadCount, 0);
    EXPECT_FALSE(runtime->isUnloadArmed());
}

TEST_F(EngineTest, SnapshotsGrowAndTheRequestReachesTheRuntime) {
    const QString folder = installModel(defaults, "m");
    const Outcome out = run(engine, {"Translate.", "Bonjour"});
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.elements, (QStringList{"Hello", "Hello, ", "Hello, world"}));
    ASSERT_EQ(scripted.calls.size(), 1u);
    EXPECT_EQ(scripted.calls[0].instructions, "Translate.");
    EXPECT_EQ(scripted.calls[0].prompt, "Bonjour");
    EXPECT_EQ(scripted.loadedFolders, QStringList{folder});
    EXPECT_TRUE(scripted.tokenizerLoaderGiven);
}

TEST_F(EngineTest, GenerationParameters) {
    TransformRequest withTemperature{"i", "p", 0.2};
    const GenerationParameters hot = MLXProvider::generationParameters(withTemperature);
    EXPECT_FLOAT_EQ(hot.temperature, 0.2f);
    EXPECT_EQ(hot.topK, 50);
    EXPECT_EQ(hot.maxTokens, 4096);

    const GenerationParameters plain = MLXProvider::generationParameters(TransformRequest{"i", "p"});
    GenerationParameters expected;  // the runtime's defaults ...
    expected.maxTokens = 4096;      // ... with the cap
    EXPECT_EQ(plain, expected);
    EXPECT_FLOAT_EQ(plain.temperature, 0.6f);
    EXPECT_EQ(plain.topK, 0);
    EXPECT_FLOAT_EQ(plain.topP, 1.0f);
    EXPECT_EQ(plain.prefillStepSize, 512);
    EXPECT_EQ(plain.repetitionContextSize, 20);
    EXPECT_FALSE(plain.repetitionPenalty || plain.presencePenalty || plain.frequencyPenalty || plain.kvBits ||
                 plain.maxKVSize);
    EXPECT_EQ(plain.kvGroupSize, 64);

    installModel(defaults, "m");
    run(engine, withTemperature);
    ASSERT_EQ(scripted.calls.size(), 1u);
    EXPECT_EQ(scripted.calls[0].parameters, hot) << "what the runtime is handed";
}

TEST_F(EngineTest, TwoConcurrentRequestsShareOneLoad) {
    installModel(defaults, "m");
    scripted.holdLoads(true);
    std::optional<Outcome> first, second;
    // Named requests: a temporary argument inside a coroutine's co_await trips g++ 12.
    const TransformRequest ra{"i", "a"}, rb{"i", "b"};
    auto a = [&]() -> QCoro::Task<> { first = co_await collect(engine.transform(ra)); };
    auto b = [&]() -> QCoro::Task<> { second = co_await collect(engine.transform(rb)); };
    auto ta = a();
    auto tb = b();
    drainEvents();
    EXPECT_EQ(scripted.loadCount, 1);
    EXPECT_EQ(runtime->loadID(), 1);
    scripted.releaseLoads();
    ASSERT_TRUE(spinUntil([&] { return first && second; }));
    EXPECT_EQ(first->elements.last(), "Hello, world");
    EXPECT_EQ(second->elements.last(), "Hello, world");
    EXPECT_EQ(scripted.loadCount, 1);
}

TEST_F(EngineTest, FailedLoadIsForgottenAndTriedAgain) {
    installModel(defaults, "m");
    scripted.failNextLoad(std::make_exception_ptr(ProviderError("damaged model files")));
    const Outcome failed = run(engine);
    EXPECT_EQ(failed.error, "damaged model files");
    EXPECT_FALSE(runtime->hasLoad());

    const Outcome ok = run(engine);
    EXPECT_EQ(ok.error, "");
    EXPECT_EQ(scripted.loadCount, 2);
}

TEST_F(EngineTest, IdleUnloadAfterFifteenMinutesWithoutUse) {
    installModel(defaults, "m");
    run(engine);
    EXPECT_TRUE(runtime->isUnloadArmed());
    advanceInSteps(clock, 800, 100);
    run(engine);  // 800 s after the last one: still loaded, and the timer starts again
    EXPECT_EQ(scripted.loadCount, 1);
    advanceInSteps(clock, 899, 1);
    EXPECT_TRUE(runtime->hasLoad());
    EXPECT_EQ(scripted.clearCacheCount, 0);
    advanceInSteps(clock, 1, 1);
    EXPECT_FALSE(runtime->hasLoad());
    EXPECT_EQ(scripted.clearCacheCount, 1) << "the runtime's cache is cleared on unload";
    EXPECT_EQ(scripted.releaseCount, 1) << "the loaded model is handed to the runtime to drop";

    run(engine);
    EXPECT_EQ(scripted.loadCount, 2) << "the next request loads again";
}

TEST_F(EngineTest, ANewModelFolderIsLoadedFresh) {
    installModel(defaults, "first");
    run(engine);
    const QString second = installModel(defaults, "second");
    run(engine);
    EXPECT_EQ(scripted.loadCount, 2);
    EXPECT_EQ(scripted.loadedFolders.last(), second);
}

TEST_F(EngineTest, DroppingTheStreamStopsGenerationAndArmsTheIdleTimer) {
    installModel(defaults, "m");
    scripted.pauseAfter = 1;
    bool done = false;
    Outcome out;
    const TransformRequest request{"i", "p"};
    auto consumer = [&]() -> QCoro::Task<> {
        SnapshotStream stream = engine.transform(request);
        out = co_await collect(std::move(stream), 1);
        done = true;
    };
    auto task = consumer();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(out.elements, QStringList{"Hello"});
    EXPECT_EQ(scripted.generationsStopped, 1);
    EXPECT_TRUE(runtime->isUnloadArmed());
}

TEST_F(EngineTest, GenerationErrorEndsTheStreamAfterItsText) {
    installModel(defaults, "m");
    scripted.generationError = std::make_exception_ptr(ProviderError("model failed"));
    const Outcome out = run(engine);
    EXPECT_EQ(out.elements.last(), "Hello, world");
    EXPECT_EQ(out.error, "model failed");
    EXPECT_TRUE(runtime->isUnloadArmed());
}

// A tokenizer-library tokenizer without a chat template.
struct TemplateLessTokenizer final : ModelTokenizer {
    QList<int> encode(const QString& t, bool) const override { return {int(t.size())}; }
    QString decode(const QList<int>& ids, bool) const override { return QString::number(ids.size()); }
    std::optional<int> tokenToId(const QString&) const override { return 7; }
    std::optional<QString> idToToken(int) const override { return std::nullopt; }
    std::optional<QString> bosToken() const override { return QStringLiteral("<s>"); }
    std::optional<QString> eosToken() const override { return std::nullopt; }
    std::optional<QString> unknownToken() const override { return std::nullopt; }
    QList<int> applyChatTemplate(const QList<QVariantMap>&, const std::optional<QVariantList>&,
                                 const std::optional<QVariantMap>&) const override {
        throw TokenizerLibrary::NoChatTemplateError();
    }
};

TEST(LocalTokenizerTest, BridgeForwardsAndTranslatesAMissingChatTemplate) {
    LocalTokenizerBridge bridge(std::make_shared<TemplateLessTokenizer>());
    EXPECT_EQ(bridge.encode("abc", true), QList<int>{3});
    EXPECT_EQ(bridge.decode({1, 2}, false), "2");
    EXPECT_EQ(bridge.tokenToId("x"), 7);
    EXPECT_EQ(bridge.bosToken(), QStringLiteral("<s>"));
    EXPECT_FALSE(bridge.eosToken());
    EXPECT_THROW(bridge.applyChatTemplate({}, std::nullopt, std::nullopt), MissingChatTemplateError);
}

TEST(LocalTokenizerTest, LoaderBuildsTheFolderTokenizerAndAMissingTemplateBecomesTheRuntimesError) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    LinuxTokenizerLibrary library;
    LocalTokenizerLoader loader(library);
    // The library's own errors pass through unchanged.
    try {
        testing_support::waitFor<std::shared_ptr<ModelTokenizer>>(loader.load(folder.path()));
        ADD_FAILURE() << "a tokenizer appeared from an empty folder";
    } catch (const TokenizerError& e) {
        EXPECT_EQ(e.message(), "the model folder has no tokenizer.json");
    }

    ASSERT_TRUE(QFile::copy(testing_support::qwenTokenizerFolder() + "/tokenizer.json", folder.filePath("tokenizer.json")));
    QFile config(folder.filePath("tokenizer_config.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"tokenizer_class": "Qwen2Tokenizer", "eos_token": "<|im_end|>"})");
    config.close();
    const std::shared_ptr<ModelTokenizer> tokenizer =
        testing_support::waitFor<std::shared_ptr<ModelTokenizer>>(loader.load(folder.path()));
    ASSERT_TRUE(dynamic_cast<LocalTokenizerBridge*>(tokenizer.get()));
    EXPECT_EQ(tokenizer->decode(tokenizer->encode("hello world", false), false), "hello world");
    EXPECT_EQ(tokenizer->eosToken(), QStringLiteral("<|im_end|>"));
    const QList<QVariantMap> messages = {{{"role", "system"}, {"content", "Be brief."}}, {{"role", "user"}, {"content", "hi"}}};
    EXPECT_THROW(tokenizer->applyChatTemplate(messages, std::nullopt, std::nullopt), MissingChatTemplateError);
}

}  // namespace
