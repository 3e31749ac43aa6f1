#include "App/CoordinatorFixture.h"

#include "Actions/ActionExecutor.h"
#include "Actions/ActionFileReader.h"
#include "Actions/ActionRegistry.h"
#include "Clipboard/HistorySearchWarmup.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Clipboard/TextSignatureCache.h"
#include "History/HistoryWindowController.h"
#include "Settings/ActionBuilderModel.h"
#include "Settings/SettingsWindowController.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/AutoActionRules.h"
#include "Dictation/DictationWarmup.h"
#include "HotKeys/HotKeyOption.h"
#include "MenuBar/MenuBarModel.h"
#include "Settings/ShortcutsSectionModel.h"
#include "MCP/MCPToolbox.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Platform/DisplaySession.h"
#include "Platform/Logger.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSignalSpy>

#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using testing_support::drainEvents;

namespace {

QString shareText(const QString& name) {
    const QByteArray json = QStringLiteral(R"({"format":"quillory-action","name":"%1","prompt":"Shout it","version":1})")
                                .arg(name)
                                .toUtf8();
    return QStringLiteral("QUILLORY-ACTION-") +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A red image of the size, as PNG bytes.
QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

bool logged(const QString& line) {
    for (const QString& l : Logger::sessionLines())
        if (l.contains(line)) return true;
    return false;
}

TEST(AppCoordinatorTest, BuildsAndStartsServicesInDependencyOrder) {
    CoordinatorFixture f;
    f.started();
    const QStringList expected = {
        "engines", "watcher", "popup", "historySearch", "historyWindows", "interceptor", "hotKeys", "servicesProvider",
        "executor", "mcpServer", "roads", "phoneSync", "settingsWindow", "onboardingWindow", "copyAndPasteKeys", "menuBar",
        "start.migrateLegacyDefaults", "start.migrateShortcuts", "start.customActions", "start.textRecognition",
        "start.semanticSearch", "start.menuBar", "start.watcher", "start.interceptor", "start.popup",
        "start.dictation", "start.phoneSyncProblem", "start.servicesProvider", "start.settingsHotKeys",
        "start.historyWindows", "start.hotKeys", "start.triggers", "start.mcpState", "start.phoneSyncState",
        "start.warmupScheduled"};
    EXPECT_EQ(f.steps, expected);

    // What the start leaves running: the four default hot keys, the watcher, the migrated
    // shortcut settings and the start line.
    QList<KeyChord> defaults;
    for (const char* id : {"cmd-shift-7", "cmd-shift-v", "opt-shift-e", "opt-shift-d"})
        defaults.append(HotKeyOption::option(QString::fromLatin1(id))->chord());
    EXPECT_EQ(f.hotKeys.held, defaults);
    EXPECT_TRUE(f.coordinator->watcher().isRunning());
    // The key tap runs with the default triggers too, for the popup's keys; it grabs nothing
    // while no popup shows.
    EXPECT_TRUE(f.keyTap.running);
    EXPECT_TRUE(f.keyTap.swallowed.isEmpty());
    EXPECT_EQ(f.defaults->string(QStringLiteral("actionsCopyShortcut")), QStringLiteral("cmd-c"));
    EXPECT_TRUE(logged(QStringLiteral("Quillory started (actions-on-copy: cmd-c, history-paste: off)")));
}

// The history's search caches are built on a worker from the start, and a copy's as it comes,
// so the picker's first keystroke finds them.
TEST(AppCoordinatorTest, TheHistorysSearchCachesAreBuiltAtTheStartAndForEachCopy) {
    CoordinatorFixture f;
    const QString prose = QStringLiteral("Minutes of the harbour board meeting, with the budget for the new pier, the "
                                         "dredging schedule and the questions the members asked the chair, number ");
    for (int i = 0; i < 3; ++i)
        f.store->recordText(prose + QString::number(i), std::nullopt, QStringLiteral("Text Editor"),
                            QStringLiteral("org.gnome.TextEditor"), f.clock.now());
    AppCoordinator& c = f.started();
    QSignalSpy warmed(&c.searchWarmup(), &HistorySearchWarmup::warmed);
    const auto waitWarm = [&] { return c.searchWarmup().isWarm() || warmed.wait(10000); };
    ASSERT_TRUE(waitWarm());
    EXPECT_EQ(f.searchCaches.signatures().size(), 3);

    c.copyRoad().handleCopy(f.copy(prose + QStringLiteral("four")));
    ASSERT_EQ(f.store->items().size(), 4);
    ASSERT_TRUE(waitWarm());
    EXPECT_EQ(f.searchCaches.signatures().size(), 4);
}

// Nothing is made up for a facility or store left out: the coordinator refuses to start and
// names what is missing.
TEST(AppCoordinatorTest, EveryFacilityHasToBeHandedInAndAMissingOneIsNamed) {
    using Env = AppCoordinator::Environment;
    const struct {
        const char* named;
        std::function<void(Env&)> leaveOut;
    } cases[] = {
        {"clock", [](Env& e) { e.clock = nullptr; }},
        {"pasteboard", [](Env& e) { e.pasteboard = nullptr; }},
        {"key tap", [](Env& e) { e.keyTap = nullptr; }},
        {"global hot keys", [](Env& e) { e.globalHotKeys = nullptr; }},
        {"network access", [](Env& e) { e.network = nullptr; }},
        {"script action runner", [](Env& e) { e.scripts = nullptr; }},
        {"region selector", [](Env& e) { e.regionSelector = nullptr; }},
        {"history search caches", [](Env& e) { e.searchCaches = nullptr; }},
        {"history store", [](Env& e) { e.historyStore = nullptr; }},
        {"sequence store", [](Env& e) { e.sequenceStore = nullptr; }},
        {"custom action store", [](Env& e) { e.customActions = nullptr; }},
        {"action import request", [](Env& e) { e.importRequest = nullptr; }},
        {"excluded apps", [](Env& e) { e.excludedApps = nullptr; }},
        {"display session", [](Env& e) { e.displaySession = nullptr; }},
        {"Ollama engine", [](Env& e) { e.ollamaProvider = nullptr; }},
        {"local engine", [](Env& e) { e.mlxProvider = nullptr; }},
        {"popup factory", [](Env& e) { e.makePopup = nullptr; }},
        {"legacy settings opener", [](Env& e) { e.legacyDefaults = nullptr; }},
        {"image worker", [](Env& e) { e.imageWorker = nullptr; }},
        {"text extraction", [](Env& e) { e.extractText = nullptr; }},
        {"folder chooser", [](Env& e) { e.chooseFolder = nullptr; }},
        {"random source", [](Env& e) { e.random = nullptr; }},
        {"home folder", [](Env& e) { e.homeFolder.clear(); }},
        {"hard-link call", [](Env& e) { e.hardLink = nullptr; }},
        {"meaning search", [](Env& e) { e.semanticSearch = nullptr; }},
        {"link previews", [](Env& e) { e.linkPreviews = nullptr; }},
        {"microphone permission", [](Env& e) { e.dictation.permission = nullptr; }},
        {"transcript folder", [](Env& e) { e.dictation.transcriptFolder.clear(); }},
        {"Engine tab uptime", [](Env& e) { e.engineUptime = nullptr; }},
        {"Claude extensions folder", [](Env& e) { e.aiTools.claudeExtensions.clear(); }},
        {"zentok extensions folder", [](Env& e) { e.aiTools.zentokExtensions.clear(); }},
        {"bridge program", [](Env& e) { e.aiTools.bundle.bridgePath.clear(); }},
        {"bundle output folder", [](Env& e) { e.aiTools.bundle.outputFolder.clear(); }},
        {"report folder", [](Env& e) { e.diagnostics.reportFolder.clear(); }},
        {"custom actions file", [](Env& e) { e.diagnostics.actionsPath.clear(); }},
        {"downloads folder", [](Env& e) { e.diagnostics.downloadsFolder.clear(); }},
        {"browser listing", [](Env& e) { e.installedBrowsers = nullptr; }},
        {"Ollama check", [](Env& e) { e.ollamaInstalled = nullptr; }},
    };
    for (const auto& c : cases) {
        CoordinatorFixture f;
        Env env = f.environment();
        c.leaveOut(env);
        try {
            AppCoordinator coordinator(std::move(env));
            ADD_FAILURE() << "built without its " << c.named;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.named << ": " << e.what();
        }
    }
    // The full set builds.
    CoordinatorFixture f;
    EXPECT_NO_THROW(f.make());
}

TEST(AppCoordinatorTest, TourAfterFourTenthsOfASecondOnTheFirstRunOnlyAndWarmUpAfterThreeSeconds) {
    CoordinatorFixture f;
    f.defaults->remove(QStringLiteral("didShowOnboarding"));
    const int warmups = f.warmup->prewarmCount();
    f.started();
    EXPECT_TRUE(f.defaults->boolean(QStringLiteral("didShowOnboarding")));  // stored before the tour shows
    EXPECT_TRUE(f.steps.contains(QStringLiteral("start.tourScheduled")));
    f.clock.advance(0.39);
    EXPECT_EQ(f.coordinator->onboardingWindow().showCount(), 0);
    f.clock.advance(0.02);
    EXPECT_EQ(f.coordinator->onboardingWindow().showCount(), 1);
    f.clock.advance(2.5);
    EXPECT_EQ(f.warmup->prewarmCount(), warmups);
    f.clock.advance(0.1);
    EXPECT_EQ(f.warmup->prewarmCount(), warmups + 1);

    // The next launch never shows it.
    f.steps.clear();
    f.started();
    f.clock.advance(5);
    EXPECT_FALSE(f.steps.contains(QStringLiteral("start.tourScheduled")));
    EXPECT_EQ(f.coordinator->onboardingWindow().showCount(), 0);
}

// A fresh profile: the former product left no settings, so the migration is marked done and
// nothing is said of it.
TEST(AppCoordinatorTest, AFreshProfileIsMarkedMigratedWithoutAMigrationLine) {
    CoordinatorFixture f;  // the former domain opens, empty
    f.started();
    EXPECT_TRUE(f.defaults->boolean(QStringLiteral("didMigrateFromVorlang")));
    EXPECT_TRUE(logged(QStringLiteral("Quillory started")));
    EXPECT_FALSE(logged(QStringLiteral("Migrated settings")));
}

TEST(AppCoordinatorTest, LegacySettingsAreCopiedOnceAndNeverOverwrite) {
    CoordinatorFixture f;
    QTemporaryDir files;
    const QString standardPath = files.filePath(QStringLiteral("standard.json"));
    const QString legacyPath = files.filePath(QStringLiteral("legacy.json"));
    {
        UserDefaults former(legacyPath);
        former.set(QStringLiteral("ollamaHost"), QStringLiteral("http://old:11434"));
        former.set(QStringLiteral("ollamaModel"), QStringLiteral("llama3"));
        former.set(QStringLiteral("preferredEngine"), QStringLiteral("mlx"));
        former.set(QStringLiteral("captureHotKey"), qint64(3));  // not a string: never copied
        former.set(QStringLiteral("historyHotKey"), QStringLiteral("cmd-shift-2"));  // not a migrated key
    }
    auto standard = std::make_unique<UserDefaults>(standardPath);
    standard->set(QStringLiteral("ollamaModel"), QString());  // an empty value still counts as a value
    standard->set(QStringLiteral("preferredEngine"), QStringLiteral("ollama"));

    f.legacyOpens = false;  // the former settings cannot be opened: no marker, tried again later
    AppCoordinator::Environment env = f.environment();
    env.defaults = standard.get();
    f.coordinator = std::make_unique<AppCoordinator>(std::move(env));
    f.coordinator->migrateLegacyDefaultsIfNeeded();
    EXPECT_FALSE(standard->contains(QStringLiteral("didMigrateFromVorlang")));

    f.legacyOpens = true;
    f.legacy = std::make_unique<UserDefaults>(legacyPath);
    f.coordinator->migrateLegacyDefaultsIfNeeded();
    const UserDefaults reread(standardPath);  // what reached the file
    EXPECT_EQ(reread.string(QStringLiteral("ollamaHost")), QStringLiteral("http://old:11434"));
    EXPECT_EQ(reread.string(QStringLiteral("ollamaModel")), QString());
    EXPECT_EQ(reread.string(QStringLiteral("preferredEngine")), QStringLiteral("ollama"));
    EXPECT_FALSE(reread.contains(QStringLiteral("captureHotKey")));
    EXPECT_FALSE(reread.contains(QStringLiteral("historyHotKey")));
    EXPECT_TRUE(reread.boolean(QStringLiteral("didMigrateFromVorlang")));
    EXPECT_TRUE(logged(QStringLiteral("Migrated settings from the legacy Vorlang defaults domain")));

    // Once migrated, a removed value is not brought back.
    standard->remove(QStringLiteral("ollamaHost"));
    f.legacy = std::make_unique<UserDefaults>(legacyPath);
    f.coordinator->migrateLegacyDefaultsIfNeeded();
    EXPECT_FALSE(standard->contains(QStringLiteral("ollamaHost")));
    f.coordinator.reset();
}

// ---------------------------------------------------------------------------------------------
// The copy road

enum class Outcome { ignored, recordedOnly, popup, armed, installOffer, autoRun };

struct CopyCase {
    const char* name;
    QString mode = QStringLiteral("cmd-c");
    bool armed = false;
    bool excluded = false;
    bool overridden = false;
    bool dictating = false;
    bool paused = false;
    QString text = QStringLiteral("teh cat sat");
    std::optional<QString> rule;  // a binding for links: "armed" or "immediate"
    Outcome outcome;
    bool recorded;
    bool withItemID = true;
};

TEST(AppCoordinatorTest, CopyRoadDecisionTable) {
    const QString link = QStringLiteral("https://example.com/a?utm_source=x");
    const QString tooLong(8001, QLatin1Char('a'));
    const CopyCase cases[] = {
        {.name = "cmd-c shows", .outcome = Outcome::popup, .recorded = true},
        {.name = "off records", .mode = "off", .outcome = Outcome::recordedOnly, .recorded = true},
        {.name = "off still fires a rule", .mode = "off", .text = link, .rule = "armed", .outcome = Outcome::armed, .recorded = true},
        {.name = "opt-c unarmed", .mode = "opt-c", .outcome = Outcome::recordedOnly, .recorded = true},
        {.name = "opt-c armed", .mode = "opt-c", .armed = true, .outcome = Outcome::popup, .recorded = true},
        {.name = "ctrl-c unarmed", .mode = "ctrl-c", .outcome = Outcome::recordedOnly, .recorded = true},
        {.name = "ctrl-c armed", .mode = "ctrl-c", .armed = true, .outcome = Outcome::popup, .recorded = true},
        {.name = "opt-c unarmed excluded", .mode = "opt-c", .excluded = true, .outcome = Outcome::ignored, .recorded = false},
        {.name = "excluded", .excluded = true, .outcome = Outcome::ignored, .recorded = false},
        {.name = "excluded overridden", .excluded = true, .overridden = true, .outcome = Outcome::popup, .recorded = true},
        {.name = "share text", .text = shareText("Shout"), .outcome = Outcome::installOffer, .recorded = false},
        {.name = "share text in excluded app", .excluded = true, .text = shareText("Shout"), .outcome = Outcome::installOffer, .recorded = false},
        {.name = "share link", .text = QStringLiteral("https://quillory.ai/a/#") + shareText("Shout").mid(16),
         .outcome = Outcome::installOffer, .recorded = false},
        {.name = "dictating", .dictating = true, .text = link, .rule = "armed", .outcome = Outcome::recordedOnly, .recorded = true},
        {.name = "dictating excluded", .excluded = true, .dictating = true, .outcome = Outcome::ignored, .recorded = false},
        {.name = "too long skips rules", .text = tooLong, .rule = "armed", .outcome = Outcome::popup, .recorded = true},
        {.name = "rule armed", .text = link, .rule = "armed", .outcome = Outcome::armed, .recorded = true},
        {.name = "rule immediate", .text = link, .rule = "immediate", .outcome = Outcome::autoRun, .recorded = true, .withItemID = false},
        {.name = "history paused", .paused = true, .outcome = Outcome::popup, .recorded = false, .withItemID = false},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorFixture f;
        f.defaults->set(QStringLiteral("actionsCopyShortcut"), c.mode);
        if (c.excluded) f.excluded->add(QStringLiteral("org.gnome.TextEditor"));
        if (c.overridden) f.excluded->setOverride(QStringLiteral("org.gnome.TextEditor"), true);
        if (c.rule) {
            AutoActionRules::set(*f.defaults, QStringLiteral("clean-link"), CopyTrigger::url);
            AutoActionRules::setShowsMenu(*f.defaults, *c.rule == "armed", CopyTrigger::url);
        }
        AppCoordinator& coordinator = f.started();
        if (c.paused) f.store->setPause(HistoryPause{});
        if (c.dictating) coordinator.dictation().setStatusForTesting(DictationController::Status::listening);
        if (c.armed) coordinator.copyRoad().armCopyPopup();

        coordinator.copyRoad().handleCopy(f.copy(c.text));
        drainEvents();
        f.clock.advance(0.2);
        drainEvents();

        // An automatic run also records its result.
        EXPECT_EQ(f.store->items().size(), (c.recorded ? 1 : 0) + (c.outcome == Outcome::autoRun ? 1 : 0));
        const PopupPhase& phase = f.popup().model().phase();
        switch (c.outcome) {
        case Outcome::ignored:
        case Outcome::recordedOnly: EXPECT_FALSE(f.popupShows()); break;
        case Outcome::popup:
            ASSERT_TRUE(f.popupShows());
            EXPECT_TRUE(phase.is(c.text.size() > 8000 ? PopupPhase::tooLong : PopupPhase::actions));
            EXPECT_EQ(f.popup().model().historyItemID().has_value(), c.withItemID);
            break;
        case Outcome::armed:
            ASSERT_TRUE(f.popupShows());
            ASSERT_TRUE(f.popup().armedAction());
            EXPECT_EQ(f.popup().armedAction()->id, QStringLiteral("clean-link"));
            EXPECT_TRUE(f.popup().model().historyItemID().has_value());
            break;
        case Outcome::installOffer:
            ASSERT_TRUE(phase.as<PopupPhase::ActionInstallOffer>());
            EXPECT_EQ(phase.as<PopupPhase::ActionInstallOffer>()->name, QStringLiteral("Shout"));
            ASSERT_TRUE(coordinator.copyRoad().pendingSharedAction());
            break;
        case Outcome::autoRun:
            // Clean Link needs no engine: its result is on the clipboard already.
            EXPECT_TRUE(phase.is(PopupPhase::done)) << phase.kind();
            EXPECT_EQ(f.pasteboard.contents.value(PasteboardType::string), QByteArray("https://example.com/a"));
            break;
        }
    }
}

TEST(AppCoordinatorTest, CopyTriggerArmsForOneAndAHalfSecondsAndForOneCopy) {
    CoordinatorFixture f;
    f.defaults->set(QStringLiteral("actionsCopyShortcut"), QStringLiteral("opt-c"));
    AppCoordinator& c = f.started();
    EXPECT_TRUE(f.keyTap.running);  // the copy trigger needs the key tap

    c.copyRoad().armCopyPopup();
    f.clock.advance(1.4);
    c.copyRoad().handleCopy(f.copy(QStringLiteral("one")));
    EXPECT_TRUE(f.popupShows());
    EXPECT_FALSE(c.copyRoad().pendingCopyPopup());  // consumed by that copy
    f.popup().dismiss();
    f.clock.advance(1);

    c.copyRoad().handleCopy(f.copy(QStringLiteral("two")));
    EXPECT_FALSE(f.popupShows());

    c.copyRoad().armCopyPopup();
    f.clock.advance(1.0);
    c.copyRoad().armCopyPopup();  // a new arming restarts the window
    f.clock.advance(1.0);
    EXPECT_TRUE(c.copyRoad().pendingCopyPopup());
    f.clock.advance(0.6);
    EXPECT_FALSE(c.copyRoad().pendingCopyPopup());
    c.copyRoad().handleCopy(f.copy(QStringLiteral("three")));
    EXPECT_FALSE(f.popupShows());

    c.copyRoad().armCopyPopup();
    c.copyRoad().disarmCopyPopup();  // an ordinary Ctrl+C in between
    c.copyRoad().handleCopy(f.copy(QStringLiteral("four")));
    EXPECT_FALSE(f.popupShows());
    EXPECT_EQ(f.store->items().size(), 4);
}

// In xterm the copy trigger posts nothing (its Ctrl+C would interrupt the command there): the
// terminal's selected text becomes the copy, on the clipboard and in the history as the
// terminal's, and the popup shows for it.
TEST(AppCoordinatorTest, CopyTriggerInASelectionOnlyTerminalTakesItsSelection) {
    for (const char* trigger : {"opt-c", "ctrl-c"}) {
        CoordinatorFixture f;
        f.defaults->set(QStringLiteral("actionsCopyShortcut"), QString::fromLatin1(trigger));
        f.workspace.frontmost = FakeWorkspace::app(QStringLiteral("debian-xterm"), QStringLiteral("XTerm"),
                                                   QStringLiteral("XTerm"));
        AppCoordinator& c = f.started();
        const Qt::KeyboardModifiers mods =
            QLatin1String(trigger) == QLatin1String("opt-c") ? Qt::AltModifier : Qt::MetaModifier;

        f.pasteboard.selection = QStringLiteral("selected word");
        EXPECT_TRUE(f.keyTap.press(Qt::Key_C, mods).swallow) << trigger;
        EXPECT_TRUE(f.synthesizer.posted.isEmpty());
        QCoreApplication::processEvents();
        EXPECT_EQ(f.pasteboard.string(PasteboardType::string), QStringLiteral("selected word")) << trigger;
        ASSERT_EQ(f.store->items().size(), 1) << trigger;
        EXPECT_EQ(f.store->items().first().content.asText()->plain, QStringLiteral("selected word"));
        EXPECT_EQ(f.store->items().first().sourceBundleID, QStringLiteral("debian-xterm"));
        EXPECT_TRUE(f.popupShows()) << trigger;
        f.popup().dismiss();

        // Nothing selected: nothing copied, and the next ordinary copy shows no popup.
        f.pasteboard.selection = std::nullopt;
        f.keyTap.press(Qt::Key_C, mods);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.store->items().size(), 1);
        c.copyRoad().handleCopy(f.copy(QStringLiteral("later")));
        EXPECT_FALSE(f.popupShows()) << trigger;
    }
}

// The tour's demo copy is a copy only when the clipboard took it: a refused write shows no
// popup over what the clipboard held before, and records nothing.
TEST(AppCoordinatorTest, TheDemoCopyThatTheClipboardRefusesIsNoCopy) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    f.pasteboard.copyText(QStringLiteral("held before"));
    f.pasteboard.refuseWrites = true;
    c.copyRoad().demoCopy(QStringLiteral("demo text"));
    EXPECT_FALSE(f.popupShows());
    EXPECT_TRUE(f.store->items().isEmpty());
    f.pasteboard.refuseWrites = false;
    c.copyRoad().demoCopy(QStringLiteral("demo text"));
    EXPECT_TRUE(f.popupShows());
    ASSERT_EQ(f.store->items().size(), 1);
    EXPECT_EQ(f.store->items().first().content.asText()->plain, QStringLiteral("demo text"));
}

// The shared action handed to the settings window: the one its import review shows, or the
// one still waiting for it.
QString reviewedName(AppCoordinator& c) {
    if (const auto& pending = c.importRequest().pending()) return pending->name;
    SettingsModel* view = c.settingsWindow().model();
    return view && view->actionBuilder().draft().importedShare ? view->actionBuilder().draft().newActionName : QString();
}

TEST(AppCoordinatorTest, AcceptedInstallOfferHandsTheActionToTheReviewOnce) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    c.copyRoad().handleCopy(f.copy(shareText("First")));
    c.copyRoad().handleCopy(f.copy(shareText("Second secret-name")));  // replaces the earlier offer
    Q_EMIT f.popup().model().installActionRequested();
    EXPECT_EQ(reviewedName(c), QStringLiteral("Second secret-name"));
    EXPECT_FALSE(c.copyRoad().pendingSharedAction());
    // The name came from the clipboard: the log keeps it private.
    EXPECT_TRUE(logged(QStringLiteral("Install accepted for shared action <private> — opening review")));
    EXPECT_TRUE(logged(QStringLiteral("Shared action on clipboard — offering install of <private>")));
    EXPECT_FALSE(logged(QStringLiteral("secret-name")));
    // The settings window opens on the action's review, which took the request.
    ASSERT_TRUE(c.settingsWindow().isOpen());
    SettingsModel& view = *c.settingsWindow().model();
    const ActionDraft& draft = view.actionBuilder().draft();
    EXPECT_EQ(view.selectedTab(), SettingsModel::SettingsTab::actions);
    EXPECT_EQ(draft.buildState, ActionDraft::BuildState::review);
    EXPECT_TRUE(draft.importedShare);
    EXPECT_EQ(draft.newActionName, QStringLiteral("Second secret-name"));
    EXPECT_FALSE(c.importRequest().pending());
    c.settingsWindow().toggle();
    c.importRequest().setPending(std::nullopt);
    Q_EMIT f.popup().model().installActionRequested();  // nothing pending: nothing happens
    EXPECT_FALSE(c.importRequest().pending());
}

TEST(AppCoordinatorTest, EnabledSwitchStopsAndRestoresCaptureAndTheKeyTap) {
    CoordinatorFixture f;
    f.defaults->set(QStringLiteral("historyPasteShortcut"), QStringLiteral("cmd-v"));
    AppCoordinator& c = f.started();
    EXPECT_TRUE(f.keyTap.running);
    c.statusMenuRoad().setEnabled(false);
    EXPECT_FALSE(c.watcher().isRunning());
    EXPECT_FALSE(f.keyTap.running);
    c.statusMenuRoad().setEnabled(true);
    EXPECT_TRUE(c.watcher().isRunning());
    EXPECT_TRUE(f.keyTap.running);
}

TEST(AppCoordinatorTest, WithoutTrustTheTapWaitsAndStartsWhenTrustArrives) {
    CoordinatorFixture f;
    f.defaults->set(QStringLiteral("pickTextTriggerEnabled"), true);
    f.keyTap.trusted = false;
    AppCoordinator& c = f.started();
    EXPECT_FALSE(f.keyTap.running);
    EXPECT_TRUE(c.pasteKeysRoad().isTrustPolling());
    EXPECT_TRUE(c.watcher().isRunning());  // Ctrl+C copies still show the popup
    f.clock.advance(2.0);
    EXPECT_FALSE(f.keyTap.running);
    f.keyTap.trusted = true;
    f.clock.advance(2.0);
    EXPECT_TRUE(f.keyTap.running);
    EXPECT_FALSE(c.pasteKeysRoad().isTrustPolling());
    EXPECT_TRUE(logged(QStringLiteral("XTEST and RECORD available — re-applying triggers")));
}

// ---------------------------------------------------------------------------------------------
// Paste keys, typed trigger and popup keys

TEST(AppCoordinatorTest, PasteKeyDecisions) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    f.excluded->add(QStringLiteral("org.keepassxc.KeePassXC"));
    const RunningApp editor{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
    const RunningApp vault{QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC")};
    const RunningApp unknown{std::nullopt, QStringLiteral("xterm")};

    f.workspace.frontmost = std::nullopt;
    EXPECT_EQ(c.pasteKeyAnswers().decidePasteKey(), PasteKeyDecision::interceptAndShowHistory);
    f.workspace.frontmost = unknown;
    EXPECT_EQ(c.pasteKeyAnswers().decidePasteKey(), PasteKeyDecision::interceptAndShowHistory);
    f.workspace.frontmost = editor;
    EXPECT_EQ(c.pasteKeyAnswers().decidePasteKey(), PasteKeyDecision::interceptAndShowHistory);
    f.workspace.frontmost = vault;
    EXPECT_EQ(c.pasteKeyAnswers().decidePasteKey(), PasteKeyDecision::passThrough);
    f.excluded->setOverride(QStringLiteral("org.keepassxc.KeePassXC"), true);
    EXPECT_EQ(c.pasteKeyAnswers().decidePasteKey(), PasteKeyDecision::interceptAndShowHistory);

    // With the popup up the shortcut pastes the copy itself, and the popup goes.
    c.copyRoad().handleCopy(f.copy(QStringLiteral("teh cat")));
    ASSERT_TRUE(f.popupShows());
    EXPECT_EQ(c.pasteKeyAnswers().decidePasteKey(), PasteKeyDecision::interceptAndPasteOriginal);
    c.pasteKeysRoad().pasteOriginal();
    EXPECT_FALSE(f.popupShows());
    ASSERT_EQ(f.synthesizer.posted.size(), 1);
    EXPECT_EQ(f.synthesizer.posted[0].key, int(Qt::Key_V));

    // With the picker up it pastes whatever the clipboard holds, after the picker hides.
    c.historyWindow().show(true, 0);
    EXPECT_EQ(c.pasteKeyAnswers().decidePasteKey(), PasteKeyDecision::interceptAndPasteOriginal);
    c.historyWindow().hide();
}

// A picked image clip goes on the clipboard as its PNG and is pasted; one whose file is gone
// says so in place and nothing is pasted.
TEST(AppCoordinatorTest, PickedImageClipsPasteTheirImageOrSayItIsGone) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    const QByteArray png = pngOf(4, 3);
    const auto id = f.store->recordImage(png, {4, 3}, std::nullopt, f.clock.now());
    ASSERT_TRUE(id);
    f.store->flush();
    // What the picker does with a picked clip.
    const auto pick = [&] {
        const auto it = std::find_if(f.store->items().begin(), f.store->items().end(),
                                     [&](const ClipItem& item) { return item.id == *id; });
        ASSERT_TRUE(it != f.store->items().end());
        c.pickerRoad().pasteHistoryItem(*it, false);
    };
    const qsizetype writesBefore = f.pasteboard.writes.size();
    pick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.pasteboard.writes.size() > writesBefore; }, 5000));
    const QList<PasteboardItem>& written = f.pasteboard.writes.last();
    const auto pngItem = std::find_if(written.begin(), written.end(),
                                      [](const PasteboardItem& i) { return i.type == PasteboardType::png; });
    ASSERT_NE(pngItem, written.end());
    EXPECT_EQ(pngItem->data, png);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.synthesizer.posted.isEmpty(); }, 5000));
    EXPECT_EQ(f.synthesizer.posted.last().key, int(Qt::Key_V));

    const auto clip = std::find_if(f.store->items().begin(), f.store->items().end(),
                                   [&](const ClipItem& item) { return item.id == *id; });
    ASSERT_TRUE(clip != f.store->items().end() && f.store->imageURL(*clip));
    ASSERT_TRUE(QFile::remove(*f.store->imageURL(*clip)));
    const qsizetype writesThen = f.pasteboard.writes.size();
    const qsizetype postedThen = f.synthesizer.posted.size();
    pick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.popup().model().phase().as<PopupPhase::Failed>() != nullptr; }, 5000));
    EXPECT_EQ(f.popup().model().phase().as<PopupPhase::Failed>()->message, QStringLiteral("This clip’s image file is gone."));
    EXPECT_EQ(f.pasteboard.writes.size(), writesThen);
    EXPECT_EQ(f.synthesizer.posted.size(), postedThen);
}

// Recognition that fails at start-up says why in the log instead of vanishing.
TEST(AppCoordinatorTest, TextRecognitionFailuresAtStartUpAreLogged) {
    CoordinatorFixture f;
    ASSERT_TRUE(f.store->recordImage(QByteArray("not an image at all"), {2, 2}, std::nullopt, f.clock.now()));
    f.store->flush();
    f.started();
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return logged(QStringLiteral("Text recognition of an image clip failed: could not read the image")); }, 10000));
}

// An image clip kept without its text is read at start-up, and what it says finds it in the
// history: the recognition the program was handed is the one that reads it.
TEST(AppCoordinatorTest, AnImageClipIsReadAtStartUpAndFoundByItsText) {
    CoordinatorFixture f;
    f.recognizer.lines = {QStringLiteral("Invoice 4711"), QStringLiteral("due Friday")};
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    const std::optional<QUuid> id = f.store->recordImage(png, {40, 20}, std::nullopt, f.clock.now());
    ASSERT_TRUE(id);
    f.store->flush();
    f.started();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<ClipItem> hits = f.store->search(QStringLiteral("4711"));
            return hits.size() == 1 && hits.first().id == *id;
        },
        10000));
    EXPECT_GE(f.recognizer.recognitions.load(), 1);
    EXPECT_TRUE(f.store->search(QStringLiteral("Friday")).size() == 1) << "every line of the image is its text";
}

TEST(AppCoordinatorTest, TypedTriggerOpensThePickerOnlyWhenNothingElseShows) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    f.excluded->add(QStringLiteral("org.keepassxc.KeePassXC"));
    f.workspace.frontmost = RunningApp{QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC")};
    c.pasteKeysRoad().handleTextTrigger(5);
    EXPECT_FALSE(c.historyWindow().isVisible());

    f.workspace.frontmost = RunningApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
    c.copyRoad().handleCopy(f.copy(QStringLiteral("teh cat")));
    c.pasteKeysRoad().handleTextTrigger(5);
    EXPECT_FALSE(c.historyWindow().isVisible());

    f.popup().dismiss();
    f.clock.advance(1);
    c.pasteKeysRoad().handleTextTrigger(5);
    EXPECT_TRUE(c.historyWindow().isVisible());
    c.historyWindow().hide();
}

TEST(AppCoordinatorTest, PopupKeysWorkOnlyOnTheActionList) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    EXPECT_FALSE(c.pasteKeyAnswers().handlePopupKey(PopupNavKey::down));  // nothing shows
    c.copyRoad().handleCopy(f.copy(QStringLiteral("teh cat sat")));
    ASSERT_TRUE(f.popup().model().phase().is(PopupPhase::actions));
    EXPECT_TRUE(c.pasteKeyAnswers().handlePopupKey(PopupNavKey::down));
    EXPECT_TRUE(c.pasteKeyAnswers().handlePopupKey(PopupNavKey::down));  // Translate, then Fix
    EXPECT_EQ(f.popup().model().selectedRowID(), QStringLiteral("fix"));
    EXPECT_TRUE(c.pasteKeyAnswers().handlePopupKey(PopupNavKey::select));
    drainEvents();
    testing_support::spinUntil([&] { return f.popup().model().phase().is(PopupPhase::done); }, 5000);
    EXPECT_TRUE(f.popup().model().phase().is(PopupPhase::done)) << f.popup().model().phase().kind();
    EXPECT_EQ(f.pasteboard.contents.value(PasteboardType::string), QByteArray("The cat sat."));
    EXPECT_FALSE(c.pasteKeyAnswers().handlePopupKey(PopupNavKey::select));  // a result ignores the keys

    c.copyRoad().handleImageCopy(ImageCopyEvent{QByteArray("\x89PNG"), f.pasteboard.changeCount(), f.clock.now(), std::nullopt});
    ASSERT_TRUE(f.popup().model().phase().is(PopupPhase::imageActions));
    EXPECT_FALSE(c.pasteKeyAnswers().handlePopupKey(PopupNavKey::select));
}

// Return in the popup's prompt and folder fields does what the field's button does.
TEST(AppCoordinatorTest, ReturnInThePopupsFieldsRunsThePromptAndSavesTheImage) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    c.copyRoad().handleCopy(f.copy(QStringLiteral("teh cat sat")));
    ASSERT_TRUE(c.pasteKeyAnswers().handlePopupKey(PopupNavKey::prompt));
    ASSERT_TRUE(f.popup().model().phase().is(PopupPhase::promptInput));
    EXPECT_FALSE(c.pasteKeyAnswers().handlePopupKey(PopupNavKey::down)) << "arrows stay the field's";
    f.popup().model().setPromptQuery(QStringLiteral("Make it French"));
    EXPECT_TRUE(c.pasteKeyAnswers().handlePopupKey(PopupNavKey::select));
    EXPECT_FALSE(f.popup().model().phase().is(PopupPhase::promptInput));
    ASSERT_TRUE(testing_support::spinUntil([&] { return f.popup().model().phase().is(PopupPhase::done); }, 5000))
        << f.popup().model().phase().kind();

    QTemporaryDir folder;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    c.copyRoad().handleImageCopy(ImageCopyEvent{png, f.pasteboard.changeCount(), f.clock.now(), std::nullopt});
    ASSERT_TRUE(f.popup().model().phase().is(PopupPhase::imageActions));
    Q_EMIT f.popup().model().imageSaveRequested();
    ASSERT_TRUE(f.popup().model().phase().is(PopupPhase::folderInput));
    f.popup().model().setFolderQuery(folder.path());
    EXPECT_TRUE(c.pasteKeyAnswers().handlePopupKey(PopupNavKey::select));
    EXPECT_TRUE(testing_support::spinUntil([&] { return !QDir(folder.path()).entryList(QDir::Files).isEmpty(); }, 5000));
}

TEST(AppCoordinatorTest, AdHocPromptAction) {
    const TextAction plain = CopyRoad::adHocPromptAction(QStringLiteral("Make it French"), std::nullopt);
    EXPECT_EQ(plain.id, QStringLiteral("adhoc-prompt"));
    EXPECT_EQ(plain.title, QStringLiteral("Prompt"));
    EXPECT_EQ(plain.systemImage, QStringLiteral("sparkles"));
    EXPECT_EQ(plain.promptTemplate, QStringLiteral("Make it French\n\n{{text}}"));
    EXPECT_EQ(plain.systemInstructions, TextAction::followUpInstructions(CopyRoad::kAdHocInstructions, std::nullopt));
    EXPECT_TRUE(plain.allowsEmptyOutput);
    EXPECT_FALSE(plain.outputMustDiffer || plain.stripsFormatting || plain.cleansLink || plain.envelope ||
                 plain.usesContext);
    EXPECT_FALSE(plain.languages || plain.minOutputRatio || plain.maxOutputRatio || plain.script ||
                 plain.destination || plain.pinnedEngine);
    EXPECT_EQ(CopyRoad::adHocPromptAction(QStringLiteral("Wrap {{text}} in stars"), QStringLiteral("Fix"))
                  .promptTemplate,
              QStringLiteral("Wrap {{text}} in stars"));

    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    const CopyEvent event = f.copy(QStringLiteral("teh cat"));
    c.copyRoad().handleCopy(event);
    c.copyRoad().runCopyPrompt(QStringLiteral("  \n "), event);  // blank: nothing starts, nothing is cancelled
    EXPECT_TRUE(f.popup().model().phase().is(PopupPhase::actions));
    EXPECT_EQ(f.ollama->counters().transformCalls, 0);

    c.copyRoad().runCopyPrompt(QStringLiteral("  Make it French \n"), event);
    testing_support::spinUntil([&] { return f.popup().model().phase().is(PopupPhase::done); }, 5000);
    EXPECT_TRUE(f.popup().model().phase().is(PopupPhase::done));
    EXPECT_EQ(f.ollama->counters().transformCalls, 1);
    EXPECT_TRUE(f.ollama->counters().lastRequest.prompt.contains(QStringLiteral("Make it French\n\nteh cat")))
        << f.ollama->counters().lastRequest.prompt.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Hot keys, revert, opened links

TEST(AppCoordinatorTest, OverrideHotKeyMessages) {
    CoordinatorFixture f;
    f.started();
    const KeyChord overrideKey = HotKeyOption::option(QStringLiteral("opt-shift-e"))->chord();
    const auto notice = [&]() -> QString {
        const auto* failed = f.popup().model().phase().as<PopupPhase::Failed>();
        return failed ? failed->message : QString();
    };

    f.workspace.frontmost = RunningApp{QStringLiteral("ai.quillory.Quillory"), QStringLiteral("Quillory")};
    f.hotKeys.press(overrideKey);
    EXPECT_FALSE(f.popupShows());

    f.workspace.frontmost = RunningApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
    f.hotKeys.press(overrideKey);
    EXPECT_EQ(notice(), QStringLiteral("Quillory already shows actions in Text Editor."));

    f.excluded->add(QStringLiteral("org.keepassxc.KeePassXC"));
    f.workspace.frontmost = RunningApp{QStringLiteral("org.keepassxc.KeePassXC"), QString()};
    f.hotKeys.press(overrideKey);
    EXPECT_EQ(notice(), QStringLiteral("Quillory on in org.keepassxc.KeePassXC — until you turn it off or quit."));
    EXPECT_TRUE(f.excluded->activeOverrides().contains(QStringLiteral("org.keepassxc.KeePassXC")));
    f.hotKeys.press(overrideKey);
    EXPECT_EQ(notice(), QStringLiteral("org.keepassxc.KeePassXC excluded again."));
    EXPECT_TRUE(f.excluded->activeOverrides().isEmpty());
}

TEST(AppCoordinatorTest, RefusedHotKeyKeepsTheOldOneAndDisabledIsAlwaysInForce) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    const KeyChord history = HotKeyOption::option(QStringLiteral("cmd-shift-v"))->chord();
    const KeyChord taken = HotKeyOption::option(QStringLiteral("cmd-shift-9"))->chord();
    f.hotKeys.takenElsewhere.append(taken);
    EXPECT_FALSE(c.settingsWindow().model()->callbacks().onHistoryHotKeyChange(QStringLiteral("cmd-shift-9")));
    EXPECT_TRUE(f.hotKeys.held.contains(history));
    f.hotKeys.press(history);
    EXPECT_TRUE(c.historyWindow().isVisible());
    f.hotKeys.press(history);
    EXPECT_FALSE(c.historyWindow().isVisible());

    EXPECT_TRUE(c.hotKeysRoad().applyCaptureHotKey(QStringLiteral("disabled")));
    EXPECT_TRUE(c.hotKeysRoad().applyCaptureHotKey(QStringLiteral("disabled")));  // never registered: still true
    EXPECT_TRUE(logged(QStringLiteral("Capture hotkey disabled")));
    EXPECT_TRUE(c.hotKeysRoad().applyCaptureHotKey(QStringLiteral("ctrl-space")));  // the space extras serve every hot key
    EXPECT_TRUE(f.hotKeys.held.contains(HotKeyOption::option(QStringLiteral("ctrl-space"))->chord()));
}

TEST(AppCoordinatorTest, HistoryHotKeyOnTheTerminalPasteKeyIsLeftToTerminals) {
    struct Case {
        const char* name;
        const char* historyKey;
        const char* windowClass;
        bool opensPicker;
    };
    const QList<Case> cases = {
        // xterm binds nothing to it (its paste is Shift+Insert): the picker opens as anywhere.
        {"Ctrl+Shift+V in xterm", "cmd-shift-v", "xterm", true},
        {"Ctrl+Shift+V in urxvt", "cmd-shift-v", "URxvt", true},
        {"Ctrl+Shift+V in a GNOME terminal", "cmd-shift-v", "gnome-terminal-server", false},
        {"Ctrl+Shift+V in kitty", "cmd-shift-v", "kitty", false},
        {"Ctrl+Shift+V in an editor", "cmd-shift-v", "gedit", true},
        {"another combination in xterm", "cmd-shift-9", "xterm", true},
    };
    for (const Case& c : cases) {
        CoordinatorFixture f;
        f.defaults->set(QStringLiteral("historyHotKey"), QString::fromLatin1(c.historyKey));
        f.workspace.frontmost = RunningApp{QStringLiteral("some.app"), QStringLiteral("Some App")};
        f.workspace.frontmost->windowClass = QString::fromLatin1(c.windowClass);
        AppCoordinator& app = f.started();
        const KeyChord key = HotKeyOption::option(QString::fromLatin1(c.historyKey))->chord();
        f.hotKeys.press(key);
        EXPECT_EQ(app.hasHistoryWindow() && app.historyWindow().isVisible(), c.opensPicker) << c.name;
        EXPECT_EQ(f.hotKeys.passedThrough.contains(key), !c.opensPicker) << c.name;
    }
}

TEST(AppCoordinatorTest, HotKeyAnotherProgramHoldsIsLoggedAndShownInTheMenu) {
    CoordinatorFixture f;
    const KeyChord capture = HotKeyOption::option(QStringLiteral("cmd-shift-7"))->chord();
    f.hotKeys.takenElsewhere.append(capture);
    AppCoordinator& app = f.started();
    EXPECT_TRUE(logged(QStringLiteral("Capture hotkey Ctrl+Shift+7 is taken by another program")));
    app.menuBar().menuWillOpen();
    EXPECT_FALSE(app.menuBar().entry(MenuBarModel::Id::capture)->shortcut);
    EXPECT_EQ(app.menuBar().entry(MenuBarModel::Id::capture)->toolTip,
              QStringLiteral("Ctrl+Shift+7 is taken by another program"));
    EXPECT_TRUE(app.menuBar().entry(MenuBarModel::Id::dictate)->shortcut);  // held by us
    app.menuBar().menuDidClose();

    // Picked again once the other program let go: registered, and the menu shows the key again.
    f.hotKeys.takenElsewhere.clear();
    EXPECT_TRUE(app.hotKeysRoad().applyCaptureHotKey(QStringLiteral("cmd-shift-7")));
    app.menuBar().menuWillOpen();
    EXPECT_EQ(app.menuBar().entry(MenuBarModel::Id::capture)->shortcut, capture);
    EXPECT_TRUE(app.menuBar().entry(MenuBarModel::Id::capture)->toolTip.isEmpty());
    app.menuBar().menuDidClose();

    // The conflict caution the settings offer asks the running program's hot-key layer.
    f.hotKeys.takenElsewhere.append(HotKeyOption::option(QStringLiteral("opt-shift-d"))->chord());
    f.defaults->set(QStringLiteral("dictateHotKey"), QStringLiteral("opt-shift-d"));
    app.settingsWindow().show();
    ASSERT_TRUE(app.settingsWindow().model());
    ShortcutsSectionModel shortcuts(*app.settingsWindow().model(), *f.defaults);
    const auto caution = shortcuts.row(QStringLiteral("dictateHotKey.caution"));
    ASSERT_TRUE(caution);
    EXPECT_EQ(caution->tone, SettingsRow::Tone::orange);  // a conflict, not a note
}

TEST(AppCoordinatorTest, RevertPutsTheInputBackOnce) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    EXPECT_FALSE(c.statusMenuRoad().canRevert());
    c.copyRoad().handleCopy(f.copy(QStringLiteral("teh cat sat")));
    ActionInvocation fix;
    fix.action = ActionRegistry::defaults()[1];
    f.popup().invoke(fix);
    testing_support::spinUntil([&] { return f.popup().model().phase().is(PopupPhase::done); }, 5000);
    ASSERT_TRUE(c.statusMenuRoad().canRevert());
    f.pasteboard.copyText(QStringLiteral("something else"));
    c.statusMenuRoad().revert();
    EXPECT_EQ(f.pasteboard.contents.value(PasteboardType::string), QByteArray("teh cat sat"));
    EXPECT_TRUE(f.pasteboard.contents.contains(QStringLiteral("ai.quillory.generated")));
    f.pasteboard.copyText(QStringLiteral("later"));
    c.statusMenuRoad().revert();
    EXPECT_EQ(f.pasteboard.contents.value(PasteboardType::string), QByteArray("later"));
}

TEST(AppCoordinatorTest, OpenedLinksAndFiles) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    const QString payload = shareText("Linked").mid(16);
    QTemporaryDir files;
    const QString good = files.filePath(QStringLiteral("Shout.QuilloryAction"));
    QFile(good).open(QIODevice::WriteOnly);
    {
        QFile out(good);
        out.open(QIODevice::WriteOnly);
        out.write(R"({"format":"quillory-action","name":"From file","prompt":"Shout","version":1})");
    }
    const QString bad = files.filePath(QStringLiteral("broken.quilloryaction"));
    {
        QFile out(bad);
        out.open(QIODevice::WriteOnly);
        out.write("not an action");
    }

    c.copyRoad().handleOpenedFiles({QUrl(QStringLiteral("https://example.com/?d=") + payload),
                         QUrl::fromLocalFile(files.filePath(QStringLiteral("notes.txt")))});
    EXPECT_FALSE(c.importRequest().pending());  // other schemes and types are ignored

    c.copyRoad().handleOpenedFiles({QUrl(QStringLiteral("quillory://import?d=") + payload), QUrl::fromLocalFile(good)});
    EXPECT_EQ(reviewedName(c), QStringLiteral("From file"));  // the last valid one
    EXPECT_TRUE(logged(QStringLiteral("Opened quillory:// action link — review Linked")));
    EXPECT_TRUE(c.settingsWindow().isOpen());
    c.importRequest().setPending(std::nullopt);

    c.copyRoad().handleOpenedFiles({QUrl::fromLocalFile(bad)});
    const auto* failed = f.popup().model().phase().as<PopupPhase::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, QStringLiteral("“broken.quilloryaction” isn’t a valid Quillory action file."));
    c.copyRoad().handleOpenedFiles({QUrl(QStringLiteral("quillory://import?d=bad"))});
    failed = f.popup().model().phase().as<PopupPhase::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, QStringLiteral("That Quillory link didn’t contain a valid action."));
    EXPECT_FALSE(c.importRequest().pending());
    c.settingsWindow().toggle();
}

// Files that are not regular files, or too large, are refused at once with the notice: a FIFO
// under the name would otherwise hang the program on its read.
TEST(AppCoordinatorTest, OpenedActionFilesThatCannotBeReadAreRefusedWithoutWaiting) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    QTemporaryDir files;
    const QString fifo = files.filePath(QStringLiteral("x.quilloryaction"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = files.filePath(QStringLiteral("folder.quilloryaction"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString large = files.filePath(QStringLiteral("large.quilloryaction"));
    {
        QFile out(large);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const QByteArray json = R"({"format":"quillory-action","name":"Big","prompt":"Shout","version":1})";
        out.write(json + QByteArray(int(ActionFileReader::kMaxBytes) - json.size(), ' '));
    }
    for (const QString& path : {fifo, folder, large}) {
        SCOPED_TRACE(path.toStdString());
        c.copyRoad().handleOpenedFiles({QUrl::fromLocalFile(path)});
        const auto* failed = f.popup().model().phase().as<PopupPhase::Failed>();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->message,
                  QStringLiteral("“%1” isn’t a valid Quillory action file.").arg(QFileInfo(path).fileName()));
        EXPECT_FALSE(c.importRequest().pending());
    }
    // One byte less is within the limit and opens.
    {
        QFile out(large);
        ASSERT_TRUE(out.resize(ActionFileReader::kMaxBytes - 1));
    }
    c.copyRoad().handleOpenedFiles({QUrl::fromLocalFile(large)});
    EXPECT_EQ(reviewedName(c), QStringLiteral("Big"));
    c.importRequest().setPending(std::nullopt);
    c.settingsWindow().toggle();
}

}  // namespace

namespace {

TEST(AppCoordinatorTest, PopupKeysAreTakenOnlyWhileThePopupShows) {
    CoordinatorFixture f;
    f.defaults->set(QStringLiteral("pickTextTriggerEnabled"), true);
    AppCoordinator& c = f.started();
    const KeyChord ret{Qt::Key_Return, Qt::NoModifier};
    EXPECT_FALSE(f.keyTap.swallowed.contains(ret));
    c.copyRoad().handleCopy(f.copy(QStringLiteral("teh cat sat")));
    f.clock.advance(0.2);
    EXPECT_TRUE(f.keyTap.swallowed.contains(ret));
    f.popup().dismiss();
    EXPECT_FALSE(f.keyTap.swallowed.contains(ret));  // Return reaches the application again
}

}  // namespace

namespace {

TEST(AppCoordinatorTest, ImageCopiesAndNearbyDeviceHandOffs) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    const QByteArray png = pngOf(8, 6);

    f.excluded->add(QStringLiteral("org.gimp.GIMP"));
    c.copyRoad().handleImageCopy(ImageCopyEvent{png, 1, f.clock.now(), QStringLiteral("org.gimp.GIMP")});
    EXPECT_TRUE(f.store->items().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Image copy in excluded app — popup suppressed")));
    c.copyRoad().handleImageCopy(ImageCopyEvent{png, 2, f.clock.now(), std::nullopt});
    ASSERT_EQ(f.store->items().size(), 1);
    EXPECT_EQ(f.store->items()[0].content.asImage()->pixelSize, (ClipItem::PixelSize{8, 6}));
    EXPECT_TRUE(f.popup().model().phase().is(PopupPhase::imageActions));
    f.popup().dismiss();

    // A hand-off is recorded as coming from the phone even while acting on it is off.
    CopyEvent handoff = f.copy(QStringLiteral("from the phone"), std::nullopt);
    c.copyRoad().handleRemoteHandoff(handoff);
    ASSERT_EQ(f.store->items().size(), 2);
    const auto phone = std::find_if(f.store->items().begin(), f.store->items().end(),
                                    [](const ClipItem& clip) { return clip.content.isText(); });
    ASSERT_NE(phone, f.store->items().end());
    EXPECT_EQ(phone->sourceApp, QStringLiteral("iPhone"));
    EXPECT_FALSE(f.popupShows());

    f.defaults->set(QStringLiteral("phoneHandoffEnabled"), true);
    f.defaults->set(QStringLiteral("phoneSyncAutoActionID"), QStringLiteral("translate"));
    c.copyRoad().handleRemoteHandoff(f.copy(QStringLiteral("from the phone again"), std::nullopt));
    const auto* notice = f.popup().model().phase().as<PopupPhase::Failed>();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, QStringLiteral("Translate needs a language choice — it can’t run on text from your "
                                              "iPhone. Pick another action in Settings → iPhone Sync."));
    f.defaults->set(QStringLiteral("phoneSyncAutoActionID"), QStringLiteral("gone"));
    c.copyRoad().handleRemoteHandoff(f.copy(QStringLiteral("third"), std::nullopt));
    EXPECT_TRUE(logged(QStringLiteral("iPhone hand-off: chosen action gone not found")));
    f.defaults->remove(QStringLiteral("phoneSyncAutoActionID"));  // "fix"
    c.copyRoad().handleRemoteHandoff(f.copy(QStringLiteral("teh cat sat"), std::nullopt));
    testing_support::spinUntil([&] { return f.popup().model().phase().is(PopupPhase::done); }, 5000);
    EXPECT_TRUE(f.popup().isCornerAnchored());
    EXPECT_EQ(f.pasteboard.contents.value(PasteboardType::string), QByteArray("The cat sat."));
}

}  // namespace

#include "support/WaitFor.h"

namespace {

TEST(AppCoordinatorTest, AIToolsRunActionsThroughTheExecutor) {
    CoordinatorFixture f;
    f.started();
    f.pasteboard.copyText(QStringLiteral("teh cat sat"));
    const QByteArray copied = f.pasteboard.contents.value(PasteboardType::string);
    const nlohmann::json answer = testing_support::waitFor(f.coordinator->mcpTools().runAction(
        {{"action_id", ActionRegistry::defaults()[1].id.toStdString()}}));
    ASSERT_FALSE(answer.value("isError", false)) << answer.dump();
    const nlohmann::json result = nlohmann::json::parse(answer["content"][0]["text"].get<std::string>());
    EXPECT_EQ(result["result"], "The cat sat.");
    EXPECT_EQ(f.pasteboard.contents.value(PasteboardType::string), copied);  // tools runs write no clipboard
}

}  // namespace

namespace {

// This test program's child processes that run the script helper.
int scriptHelpers() {
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (pid.trimmed().isEmpty()) continue;
            const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(pid.trimmed())));
            if (QFileInfo(exe).fileName() == QLatin1String("quillory-script-helper")) ++count;
        }
    }
    return count;
}

}  // namespace

// The warm-up leaves a script helper waiting only for a user who has a script action: for
// everyone else its JavaScript engine would be a process held for nothing.
TEST(AppCoordinatorTest, AfterTheWarmUpAScriptHelperWaitsOnlyWhenAScriptActionExists) {
    // Another test of this program may have left one waiting after its script run.
    const int before = scriptHelpers();
    {
        CoordinatorFixture f;
        f.started();
        f.clock.advance(3.1);
        drainEvents();
        EXPECT_EQ(scriptHelpers(), before);
    }
    CoordinatorFixture f;
    ActionSequenceStore sequences(*f.defaults, f.dir.filePath(QStringLiteral("sequences.json")));
    CustomActionStore actions(sequences, *f.defaults, f.dir.filePath(QStringLiteral("custom-actions.json")));
    CustomActionStore::Fields upper;
    upper.name = QStringLiteral("Upper Case");
    upper.script = QStringLiteral("function transform(input) { return input.toUpperCase(); }");
    actions.add(upper);
    f.sequenceStore = &sequences;
    f.customActions = &actions;
    f.started();
    f.clock.advance(2.9);
    drainEvents();
    EXPECT_EQ(scriptHelpers(), before);
    f.clock.advance(0.2);
    EXPECT_TRUE(testing_support::spinUntil([] { return scriptHelpers() == 1; }, 10000)) << scriptHelpers();
}

namespace {

// This process's log lines that hold the Wayland notice.
int waylandLines() {
    const QStringList lines = Logger::sessionLines();
    return int(std::count_if(lines.begin(), lines.end(),
                             [](const QString& line) { return line.contains(DisplaySession::waylandNotice); }));
}

}  // namespace

// On a Wayland session the start logs what the session keeps, once, and the status menu and the
// tour's last page share the one notice: whichever shows first tells it, the other stays quiet.
TEST(AppCoordinatorTest, OnAWaylandSessionTheNoticeIsLoggedOnceAndToldByTheMenuOrTheTourFirst) {
    for (const bool menuFirst : {true, false}) {
        SCOPED_TRACE(menuFirst ? "menu first" : "tour first");
        CoordinatorFixture f;
        DisplaySession session(true);
        AppCoordinator::Environment env = f.environment();
        env.displaySession = &session;
        const int before = waylandLines();
        f.coordinator = std::make_unique<AppCoordinator>(env);
        AppCoordinator& app = *f.coordinator;
        app.start();
        drainEvents();
        EXPECT_EQ(waylandLines(), before + 1);

        const auto tourNotice = [&] {
            OnboardingModel tour(app.onboardingWindow().services(), nullptr, nullptr, nullptr, OnboardingModel::kPageCount - 1);
            return tour.sessionNotice();
        };
        const auto menuShowsIt = [&] {
            app.menuBar().menuWillOpen();
            const bool shown = app.menuBar().entry(MenuBarModel::Id::sessionNotice)->visible;
            app.menuBar().menuDidClose();
            return shown;
        };
        if (menuFirst) {
            EXPECT_TRUE(menuShowsIt());
            EXPECT_EQ(tourNotice(), std::nullopt);
        } else {
            EXPECT_EQ(tourNotice(), DisplaySession::waylandNotice);
            EXPECT_FALSE(menuShowsIt());
        }
        EXPECT_FALSE(menuShowsIt());
        EXPECT_EQ(waylandLines(), before + 1);
    }
}

TEST(AppCoordinatorTest, OnX11NeitherTheLogNorTheMenuNorTheTourSpeaksOfWayland) {
    CoordinatorFixture f;
    const int before = waylandLines();
    AppCoordinator& app = f.started();
    EXPECT_EQ(waylandLines(), before);
    app.menuBar().menuWillOpen();
    EXPECT_FALSE(app.menuBar().entry(MenuBarModel::Id::sessionNotice)->visible);
    app.menuBar().menuDidClose();
    OnboardingModel tour(app.onboardingWindow().services(), nullptr, nullptr, nullptr, OnboardingModel::kPageCount - 1);
    EXPECT_EQ(tour.sessionNotice(), std::nullopt);
}
