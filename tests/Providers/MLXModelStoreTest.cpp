#include "Providers/MLXModelStore.h"

#include "Platform/UserDefaults.h"
#include "support/EventLoopUtil.h"
#include "support/FakeModelHub.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using State = MLXModelStore::State;
using testing_support::advanceInSteps;
using testing_support::spinUntil;

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

struct StoreTest : ::testing::Test {
    UserDefaults defaults;
    ManualClock clock;
    FakeModelHub hub{QString::fromLatin1(MLXModelStore::kRepositoryId), QString::fromLatin1(MLXModelStore::kRevision)};
    int unloads = 0;
    std::unique_ptr<MLXModelStore> store;

    void SetUp() override {
        QDir(MLXModelStore::modelsDirectory()).removeRecursively();
        ASSERT_TRUE(hub.start());
        hub.addFile("model.safetensors", QByteArray(50000, 'w'));
        hub.addFile("config.json", "{}");
        hub.addFile("README.md", "readme");
    }
    void TearDown() override {
        store.reset();
        QDir(MLXModelStore::modelsDirectory()).removeRecursively();
    }
    MLXModelStore& makeStore() {
        MLXModelStore::Options options;
        options.hubEndpoint = hub.endpoint();
        options.clock = &clock;
        options.defaults = &defaults;
        options.unloadModel = [this] { ++unloads; };
        store = std::make_unique<MLXModelStore>(options);
        return *store;
    }
    bool settled() {
        return spinUntil([&] { return store->state().kind != State::Kind::Downloading; });
    }
};

TEST(MLXModelStorePercentTest, FormulaRoundsDownAndCapsAt99) {
    const std::vector<std::pair<qint64, int>> cases = {
        {0, 0}, {-5, 0}, {22789697, 0}, {22789698, 1}, {2256180040, 99}, {2278969737, 99}, {5000000000, 99}};
    for (const auto& [bytes, percent] : cases) EXPECT_EQ(MLXModelStore::downloadPercent(bytes), percent) << bytes;
}

TEST_F(StoreTest, InstallCheckAcceptsOnlyAFolderStrictlyInsideWithSafetensors) {
    const QString models = MLXModelStore::modelsDirectory();
    writeFile(models + "/good/model.safetensors", "w");
    writeFile(models + "/jsononly/config.json", "{}");
    writeFile(models + "X/sibling/model.safetensors", "w");
    writeFile(models + "/model.safetensors", "w");
    writeFile(QDir::cleanPath(models + "/../outside/model.safetensors"), "w");

    EXPECT_FALSE(MLXModelStore::installedModelDirectory(defaults)) << "no stored path";
    const std::vector<std::pair<QString, bool>> cases = {
        {models + "/good", true},
        {models + "/good/", true},
        {models + "/jsononly", false},
        {models, false},
        {models + "/", false},
        {models + "X/sibling", false},
        {models + "/good/../../outside", false},
        {models + "/missing", false},
        {QString(), false},
    };
    for (const auto& [path, installed] : cases) {
        defaults.set("mlxModelPath", path);
        EXPECT_EQ(MLXModelStore::installedModelDirectory(defaults).has_value(), installed) << path.toStdString();
    }
    defaults.set("mlxModelPath", models + "/good/.");
    EXPECT_EQ(MLXModelStore::installedModelDirectory(defaults), models + "/good") << "given back standardised";
    QDir(QDir::cleanPath(models + "/../outside")).removeRecursively();
    QDir(models + "X").removeRecursively();
}

TEST_F(StoreTest, RefreshReflectsTheInstallCheckAndMeasuresTheSize) {
    makeStore();
    EXPECT_EQ(store->state(), State::notDownloaded());
    writeFile(MLXModelStore::modelsDirectory() + "/m/model.safetensors", QByteArray(1234, 'w'));
    defaults.set("mlxModelPath", MLXModelStore::modelsDirectory() + "/m");
    store->refresh();
    EXPECT_EQ(store->state(), State::ready());
    EXPECT_TRUE(spinUntil([&] { return store->sizeOnDisk() == 1234; }));
}

TEST_F(StoreTest, DownloadCompletesIntoTheModelsFolder) {
    makeStore();
    store->download();
    EXPECT_EQ(store->state(), State::downloading(0));
    const qint64 generation = store->downloads().generation();
    store->download();
    EXPECT_EQ(store->downloads().generation(), generation) << "a second download while running does nothing";
    store->refresh();
    EXPECT_EQ(store->state(), State::downloading(0)) << "refresh leaves a download alone";

    ASSERT_TRUE(settled());
    EXPECT_EQ(store->state(), State::ready());
    const auto installed = MLXModelStore::installedModelDirectory(defaults);
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->startsWith(MLXModelStore::modelsDirectory() + "/"));
    EXPECT_TRUE(QFile::exists(*installed + "/config.json"));
    EXPECT_FALSE(QFile::exists(*installed + "/README.md"));
    EXPECT_TRUE(spinUntil([&] { return store->sizeOnDisk() == 50002; }));
    EXPECT_FALSE(store->downloads().isRunning());
}

TEST_F(StoreTest, HubErrorBecomesFailedWithItsTextAndKeepsTheStoredPath) {
    defaults.set("mlxModelPath", "/earlier/path");
    hub.file("config.json").fail = true;
    makeStore();
    store->download();
    ASSERT_TRUE(settled());
    EXPECT_EQ(store->state(), State::failed("download of config.json failed: HTTP 500"));
    EXPECT_EQ(defaults.string("mlxModelPath"), QStringLiteral("/earlier/path"));
    store->refresh();
    EXPECT_EQ(store->state(), State::notDownloaded()) << "refresh replaces a failure with the install check";
}

TEST_F(StoreTest, ProgressTickPublishesThePercentOfBytesOnDisk) {
    hub.file("model.safetensors").stall = true;
    makeStore();
    store->download();
    // Bytes already in the models folder count: 2 % of the pinned total.
    QDir().mkpath(MLXModelStore::modelsDirectory());
    QFile big(MLXModelStore::modelsDirectory() + "/earlier.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(MLXModelStore::kTotalBytes / 50 + 1000));
    big.close();
    ASSERT_TRUE(spinUntil([&] { return hub.stalledReplies() == 1; }));
    advanceInSteps(clock, 0.5);
    EXPECT_EQ(store->state(), State::downloading(0)) << "no tick before one second";
    advanceInSteps(clock, 0.5);
    EXPECT_TRUE(spinUntil([&] { return store->state() == State::downloading(2); }));

    hub.releaseStalled();
    ASSERT_TRUE(settled());
    EXPECT_EQ(store->state(), State::ready());
    advanceInSteps(clock, 3.0);
    EXPECT_EQ(store->state(), State::ready()) << "ticks end with the download";
}

TEST_F(StoreTest, CancelThenDownloadAgainIgnoresTheFirstRun) {
    hub.file("model.safetensors").stall = true;
    makeStore();
    store->download();
    ASSERT_TRUE(spinUntil([&] { return hub.stalledReplies() == 1; }));
    store->cancelDownload();
    EXPECT_EQ(store->state(), State::notDownloaded());
    hub.file("model.safetensors").stall = false;
    store->download();
    EXPECT_EQ(store->state(), State::downloading(0));
    ASSERT_TRUE(settled());
    EXPECT_EQ(store->state(), State::ready());
    testing_support::drainEvents();
    EXPECT_EQ(store->state(), State::ready()) << "the cancelled run's unwinding changed nothing";
    EXPECT_TRUE(MLXModelStore::installedModelDirectory(defaults));
}

TEST_F(StoreTest, RemoveDuringADownloadCancelsItAndClearsEverything) {
    writeFile(MLXModelStore::modelsDirectory() + "/old/model.safetensors", "w");
    defaults.set("mlxModelPath", MLXModelStore::modelsDirectory() + "/old");
    hub.file("model.safetensors").stall = true;
    makeStore();
    EXPECT_EQ(store->state(), State::ready());
    store->download();
    ASSERT_TRUE(spinUntil([&] { return hub.stalledReplies() == 1; }));
    store->remove();
    EXPECT_EQ(store->state(), State::notDownloaded());
    EXPECT_EQ(store->sizeOnDisk(), 0);
    EXPECT_FALSE(defaults.contains("mlxModelPath"));
    EXPECT_FALSE(QDir(MLXModelStore::modelsDirectory()).exists());
    EXPECT_FALSE(store->downloads().isRunning());
    EXPECT_TRUE(spinUntil([&] { return unloads == 1; })) << "the runtime is asked to unload";
    for (int i = 0; i < 20; ++i) testing_support::drainEvents();
    EXPECT_EQ(store->state(), State::notDownloaded()) << "and stays so when the cancelled run unwinds";
}

}  // namespace
