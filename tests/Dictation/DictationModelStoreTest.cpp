#include "Dictation/DictationModelMenu.h"
#include "Dictation/DictationModelStore.h"
#include "Dictation/DictationWarmup.h"
#include "support/EventLoopUtil.h"
#include "support/FakeSpeechEngine.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>

using Kind = DictationModelState::Kind;
using Status = DictationController::Status;
using testing_support::drainEvents;

namespace {

DictationModelState of(Kind k) { return DictationModelState::of(k); }

struct StoreFixture {
    ManualClock clock;
    FakeSpeechEngine engine;
    double uptime = 100;
    DictationWarmup warmup{engine, [this] { return uptime; }};
    std::unique_ptr<DictationModelStore> store;
    QList<DictationModelState> changes;

    StoreFixture() { warmup.currentLocale = [] { return QStringLiteral("en-US"); }; }
    DictationModelStore& make() {
        store = std::make_unique<DictationModelStore>(warmup, clock, QStringLiteral("/speech-models"));
        QObject::connect(store.get(), &DictationModelStore::stateChanged,
                         [this](const DictationModelState& s) { changes.append(s); });
        drainEvents();
        return *store;
    }
    // A model that is not there yet, with an installation that runs until released.
    std::shared_ptr<FakeSpeechInstallation> missingModel() {
        engine.installed.clear();
        engine.installation = std::make_shared<FakeSpeechInstallation>();
        engine.installation->gates.hold("download");
        engine.installation->onInstalled = [this] { engine.installed = {"en-US"}; };
        return engine.installation;
    }
    void wait(double seconds) { testing_support::advanceInSteps(clock, seconds, 0.25); }
};

}  // namespace

TEST(DictationModelStore, TheProbeMapsTheEngineToAState) {
    struct Case {
        const char* name;
        QStringList supported, installed;
        Kind expected;
    };
    const std::vector<Case> cases{
        {"installed", {"en-US"}, {"en-US"}, Kind::installed},
        {"missing", {"en-US"}, {}, Kind::notInstalled},
        {"another language's model only", {"en-US", "de-DE"}, {"de-DE"}, Kind::notInstalled},
        {"no locale", {}, {}, Kind::unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        f.engine.supported = c.supported;
        f.engine.installed = c.installed;
        f.engine.installation = nullptr;
        f.make();
        EXPECT_EQ(f.store->state(), of(c.expected));
    }
    // A missing model tells the preparation, which forgets what it had cached.
    StoreFixture f;
    testing_support::waitFor(f.warmup.probe());
    ASSERT_TRUE(f.warmup.isReady());
    f.engine.installed.clear();
    f.make();
    EXPECT_EQ(f.store->state(), of(Kind::notInstalled));
    EXPECT_FALSE(f.warmup.isReady());
}

TEST(DictationModelStore, ADownloadReportsItsProgressInWholePercentThenInstalls) {
    StoreFixture f;
    auto installation = f.missingModel();
    f.make();
    ASSERT_EQ(f.store->state(), of(Kind::notInstalled));
    installation->fraction = 0.1;
    installation->detail = "1 MB of 10 MB";
    f.changes.clear();
    f.store->download();
    EXPECT_EQ(f.store->state(), DictationModelState::downloading(0, std::nullopt));
    f.wait(0.25);
    EXPECT_EQ(f.changes.size(), 1);  // the first tick comes after half a second
    f.wait(0.25);
    EXPECT_EQ(f.store->state(), DictationModelState::downloading(10, QStringLiteral("1 MB of 10 MB")));
    installation->fraction = 0.109;  // the same whole percent
    f.wait(1);
    EXPECT_EQ(f.changes.size(), 2);
    installation->fraction = 0.42;
    installation->detail = "4.2 MB of 10 MB";
    f.wait(0.5);
    EXPECT_EQ(f.store->state(), DictationModelState::downloading(42, QStringLiteral("4.2 MB of 10 MB")));
    const int warmups = f.warmup.prewarmCount();
    installation->gates.release("download");
    drainEvents();
    EXPECT_EQ(f.store->state(), of(Kind::installed));
    EXPECT_FALSE(f.store->isDownloadRunning());
    EXPECT_EQ(f.warmup.prewarmCount(), warmups + 1);  // the preparation learned of the model
    const int settled = int(f.changes.size());
    f.wait(2);
    EXPECT_EQ(f.changes.size(), settled);  // the poller stopped
}

TEST(DictationModelStore, WithNothingToInstallTheDownloadEndsInstalledAtOnce) {
    StoreFixture f;
    f.engine.installation = nullptr;
    f.make();
    f.changes.clear();
    f.store->download();
    drainEvents();
    EXPECT_EQ(f.changes, (QList<DictationModelState>{DictationModelState::downloading(0, std::nullopt), of(Kind::installed)}));
    f.wait(2);
    EXPECT_EQ(f.changes.size(), 2);
}

TEST(DictationModelStore, AFailedDownloadStaysUntilTheModelIsThere) {
    StoreFixture f;
    f.engine.installed.clear();
    f.engine.requestError = "This build can’t download speech models — install the Debian package pocketsphinx-en-us";
    f.make();
    f.store->download();
    drainEvents();
    EXPECT_EQ(f.store->state(), DictationModelState::failed(f.engine.requestError));
    f.store->refresh();  // still missing
    drainEvents();
    EXPECT_EQ(f.store->state(), DictationModelState::failed(f.engine.requestError));
    f.engine.installed = {"en-US"};  // the package was installed meanwhile
    f.store->refresh();
    drainEvents();
    EXPECT_EQ(f.store->state(), of(Kind::installed));
}

TEST(DictationModelStore, NoLocaleMakesTheDownloadUnsupported) {
    StoreFixture f;
    f.make();
    f.engine.supported.clear();
    f.warmup.invalidate("test");
    f.store->download();
    drainEvents();
    EXPECT_EQ(f.store->state(), of(Kind::unsupported));
}

TEST(DictationModelStore, CancellingStopsOnlyTheMenusOwnDownload) {
    {
        SCOPED_TRACE("the menu's download");
        StoreFixture f;
        auto installation = f.missingModel();
        f.make();
        f.store->download();
        drainEvents();
        f.store->cancelDownload();
        drainEvents();
        EXPECT_TRUE(installation->cancelled);
        EXPECT_FALSE(f.store->isDownloadRunning());
        EXPECT_EQ(f.store->state(), of(Kind::notInstalled));  // unknown, then a fresh probe
        EXPECT_TRUE(f.changes.contains(of(Kind::unknown)));
    }
    {
        SCOPED_TRACE("while a session downloads too");
        StoreFixture f;
        auto installation = f.missingModel();
        f.make();
        f.store->download();
        drainEvents();
        f.store->noteDictationStatus(Status::downloadingModel);  // only remembered while ours runs
        EXPECT_EQ(f.store->state().kind, Kind::downloading);
        f.store->cancelDownload();
        drainEvents();
        EXPECT_FALSE(installation->cancelled);
        EXPECT_EQ(f.store->state(), of(Kind::downloadingExternally));
        f.store->download();  // refused while the session downloads
        EXPECT_EQ(f.store->state(), of(Kind::downloadingExternally));
        installation->gates.release("download");
        drainEvents();
    }
    StoreFixture f;
    f.make();
    const QList<DictationModelState> before = f.changes;
    f.store->cancelDownload();  // nothing running
    EXPECT_EQ(f.changes, before);
}

TEST(DictationModelStore, TheSessionsStatusIsMirrored) {
    StoreFixture f;
    f.engine.installed.clear();
    f.engine.installation = nullptr;
    f.make();
    ASSERT_EQ(f.store->state(), of(Kind::notInstalled));
    f.store->noteDictationStatus(Status::preparing);
    EXPECT_EQ(f.store->state(), of(Kind::notInstalled));
    f.store->noteDictationStatus(Status::downloadingModel);
    EXPECT_EQ(f.store->state(), of(Kind::downloadingExternally));
    f.store->refresh();  // no probe while the session downloads
    drainEvents();
    EXPECT_EQ(f.store->state(), of(Kind::downloadingExternally));
    f.store->noteDictationStatus(Status::listening);
    EXPECT_EQ(f.store->state(), of(Kind::installed));
    f.store->noteDictationStatus(Status::downloadingModel);
    f.changes.clear();
    f.store->noteDictationStatus(Status::idle);
    drainEvents();
    EXPECT_EQ(f.changes, (QList<DictationModelState>{of(Kind::unknown), of(Kind::notInstalled)}));
}

TEST(DictationModelStore, SupersededProbesAndStaleRunsAreDropped) {
    StoreFixture f;
    auto installation = f.missingModel();
    f.engine.gates.hold("installed");
    f.make();  // its probe waits on the engine
    f.store->download();
    EXPECT_EQ(f.store->state().kind, Kind::downloading);
    const int requests = f.engine.calls.value("request");
    f.store->download();  // refused while one runs
    f.engine.gates.release("installed");
    drainEvents();
    EXPECT_EQ(f.store->state().kind, Kind::downloading);  // the old probe's answer was dropped
    EXPECT_EQ(f.engine.calls.value("request"), requests);
    f.store->cancelDownload();
    drainEvents();
    // The cancelled run ending later changes nothing.
    const DictationModelState after = f.store->state();
    installation->error.clear();
    installation->gates.release("download");
    drainEvents();
    EXPECT_EQ(f.store->state(), after);
}

TEST(DictationModelRules, DownloadingFromAFraction) {
    const std::vector<std::tuple<double, std::optional<QString>, DictationModelState>> cases{
        {0.999, std::nullopt, DictationModelState::downloading(99, std::nullopt)},
        {1.0, std::nullopt, DictationModelState::downloading(100, std::nullopt)},
        {1.7, std::nullopt, DictationModelState::downloading(100, std::nullopt)},
        {std::nan(""), std::nullopt, DictationModelState::downloading(0, std::nullopt)},
        {INFINITY, std::nullopt, DictationModelState::downloading(0, std::nullopt)},
        {-0.2, std::nullopt, DictationModelState::downloading(0, std::nullopt)},
        {0.5, QString(), DictationModelState::downloading(50, std::nullopt)},
        {0.5, QStringLiteral("1 GB of 2 GB"), DictationModelState::downloading(50, QStringLiteral("1 GB of 2 GB"))},
    };
    for (const auto& [fraction, detail, expected] : cases)
        EXPECT_EQ(DictationModelRules::downloading(fraction, detail), expected) << fraction;
}

TEST(DictationModelMenu, PresentationByState) {
    using P = DictationModelMenu::Presentation;
    const QString folder = QStringLiteral("/home/u/.local/share/Quillory/SpeechModels");
    const QString e = DictationModelMenu::explainer(folder);
    EXPECT_EQ(e, "Dictation runs entirely on this computer with a PocketSphinx speech model: US English comes with the "
                 "Debian package pocketsphinx-en-us, other languages go into /home/u/.local/share/Quillory/SpeechModels. "
                 "Audio never leaves this computer.");
    const QString add = DictationModelMenu::howToAdd(folder);
    EXPECT_EQ(add, "This build downloads no speech models. For US English install the Debian package pocketsphinx-en-us; "
                   "for another language put its PocketSphinx model folder, named for the language (for example de-DE), "
                   "into /home/u/.local/share/Quillory/SpeechModels. Quillory looks again each time this menu opens.");
    const QString m70 = QString(70, u'x');
    const QString m71 = QString(70, u'y') + u'z';
    const std::vector<std::pair<DictationModelState, P>> cases{
        {DictationModelState::downloading(42, QStringLiteral("1.2 GB of 3 GB")),
         {"Downloading Dictation Model… 42% (1.2 GB of 3 GB)", e, "Cancel Model Download", std::nullopt, true, true}},
        {DictationModelState::downloading(150, std::nullopt),
         {"Downloading Dictation Model… 100%", e, "Cancel Model Download", std::nullopt, true, true}},
        {DictationModelState::downloading(-3, QString()),
         {"Downloading Dictation Model… 0%", e, "Cancel Model Download", std::nullopt, true, true}},
        {DictationModelState::failed(m70), {"Model download failed: " + m70, m70, "Open SpeechModels Folder…", add, false, true}},
        {DictationModelState::failed(m71),
         {"Model download failed: " + QString(70, u'y') + u'…', m71, "Open SpeechModels Folder…", add, false, true}},
        {of(Kind::unsupported),
         {"Dictation isn't available on this computer", "No PocketSphinx speech model is known for this language.",
          std::nullopt, std::nullopt, false, false}},
        {of(Kind::notInstalled), {"Dictation model not installed", e, "Open SpeechModels Folder…", add, false, true}},
        {of(Kind::downloadingExternally),
         {"Downloading Dictation Model…", e, std::nullopt, std::nullopt, false, true}},
        {of(Kind::unknown), {}},
        {of(Kind::installed), {}},
    };
    for (const auto& [state, expected] : cases)
        EXPECT_EQ(DictationModelMenu::presentation(state, folder), expected) << int(state.kind);
}
