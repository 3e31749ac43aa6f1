#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/ExcludedApps.h"
#include "MenuBar/MenuBarModel.h"
#include "Platform/DisplaySession.h"
#include "Platform/UserDefaults.h"
#include "support/FakePasteboard.h"
#include "support/FakeProvider.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An engine whose availability answers only when the test moves the clock.
class SlowProvider final : public LLMProvider {
public:
    SlowProvider(QString name, ManualClock& clock, double delay, ProviderAvailability answer)
        : m_name(std::move(name)), m_clock(clock), m_delay(delay), m_answer(std::move(answer)) {}
    QString id() const override { return m_name; }
    QString displayName() const override { return m_name; }
    QCoro::Task<ProviderAvailability> availability() const override {
        co_await m_clock.sleep(m_delay);
        co_return m_answer;
    }
    SnapshotStream transform(TransformRequest) const override { co_return; }
    ProviderAvailability* answer() { return &m_answer; }

private:
    QString m_name;
    ManualClock& m_clock;
    double m_delay;
    ProviderAvailability m_answer;
};

class MenuBarModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Options{.baseURL = dir.path(), .maxItems = 200}, clock, defaults, searchCaches);
    }
    // Builds the menu with the test's engines and questions, and installs it.
    void install() {
        controller = std::make_unique<MenuBarModel>(
            MenuBarModel::Environment{&apps, store.get(), &workspace, &defaults, &clock, &pasteboard}, providers,
            questions);
        controller->install();
    }
    void open() { controller->menuWillOpen(); }
    const MenuEntry& row(const QString& id, const QString& represented = {}) {
        const MenuEntry* e = controller->entry(id, represented);
        if (!e) throw std::runtime_error("no such row");
        return *e;
    }
    QStringList visibleTitles() {
        QStringList out;
        for (const MenuEntry& e : controller->entries())
            if (e.visible && e.kind != MenuEntry::Kind::separator) out << e.title;
        return out;
    }
    void front(const QString& bundleID, const QString& name) {
        workspace.frontmost = RunningApp{bundleID, name, 42, name.toLower(), true};
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    ManualClock clock;
    ExcludedApps apps{defaults};
    FakeWorkspace workspace;
    FakePasteboard pasteboard;
    std::unique_ptr<ClipboardHistoryStore> store;
    EngineList providers;
    MenuBarModel::Questions questions;
    std::unique_ptr<MenuBarModel> controller;
};

TEST_F(MenuBarModelTest, InstallOrderAndFixedTitles) {
    providers = {FakeProvider::make("Apple Intelligence", {}), FakeProvider::make("Local Model", {}),
                 FakeProvider::make("Ollama", {})};
    install();
    EXPECT_EQ(visibleTitles(),
              (QStringList{"Enabled", "Clipboard History", "Pause History Recording", "Triggers", "Apple Intelligence",
                           "Local Model", "Ollama", "Revert Last Transformation", "Capture Screenshot Region",
                           "Start Dictation", "Settings…", "Check for Updates…", "Show Welcome Tour", "Quit Quillory"}));
    EXPECT_TRUE(row(MenuBarModel::Id::enabled).checked);
    EXPECT_FALSE(row(MenuBarModel::Id::provider, "0").enabled);

    QStringList pauseChoices, triggerTitles;
    for (const MenuEntry& e : row(MenuBarModel::Id::pause).children) pauseChoices << e.title + "=" + e.represented;
    EXPECT_EQ(pauseChoices, (QStringList{"For 10 Minutes=tenMinutes", "For 30 Minutes=thirtyMinutes",
                                         "For 1 Hour=oneHour", "Until I Resume=untilResumed"}));
    for (const MenuEntry& e : row(MenuBarModel::Id::triggers).children) triggerTitles << e.title;
    EXPECT_EQ(triggerTitles, (QStringList{"Show Actions on Copy", "Off", "Ctrl+C", "Alt+C", "Super+C", "",
                                          "Open Clipboard History on Paste", "Off", "Ctrl+V", "Alt+V", "Super+V"}));
    EXPECT_EQ(row(MenuBarModel::Id::checkForUpdates).toolTip, MenuBarModel::updatesMessage);
    EXPECT_TRUE(MenuBarModel::updatesMessage.contains("package manager"));
}

TEST_F(MenuBarModelTest, PauseTitlesFollowTheStoredPause) {
    install();
    open();
    EXPECT_EQ(row(MenuBarModel::Id::pause).title, "Pause History Recording");
    EXPECT_FALSE(row(MenuBarModel::Id::resume).visible);

    store->setPause(HistoryPause{clock.now().addSecs(90 * 60)});
    open();
    EXPECT_EQ(row(MenuBarModel::Id::pause).title, "History Paused (1 hr 30 min left)");
    EXPECT_TRUE(row(MenuBarModel::Id::resume).visible);
    EXPECT_TRUE(controller->iconState().paused);
    EXPECT_EQ(controller->iconState().toolTip, "Quillory — history recording is paused");
    EXPECT_EQ(controller->iconState().accessibleName, "Quillory (history paused)");

    store->setPause(HistoryPause{std::nullopt});
    open();
    EXPECT_EQ(row(MenuBarModel::Id::pause).title, "History Paused");
    EXPECT_TRUE(row(MenuBarModel::Id::resume).visible);

    // A pause whose end has passed reads as no pause.
    store->resume();
    store->setPause(HistoryPause{clock.now().addSecs(60)});
    clock.setNow(clock.now().addSecs(120));
    open();
    EXPECT_EQ(row(MenuBarModel::Id::pause).title, "Pause History Recording");
    EXPECT_FALSE(row(MenuBarModel::Id::resume).visible);

    store->setEnabled(false);
    open();
    EXPECT_FALSE(row(MenuBarModel::Id::pause).enabled);
}

TEST_F(MenuBarModelTest, PauseChoicesAndResumeCallTheirCallbacks) {
    QStringList calls;
    install();
    QObject::connect(controller.get(), &MenuBarModel::pauseHistoryRequested,
                     [&](HistoryPauseDuration d) { calls << d.rawValue(); });
    QObject::connect(controller.get(), &MenuBarModel::resumeHistoryRequested, [&] { calls << "resume"; });
    controller->activate(MenuBarModel::Id::pauseDuration, "thirtyMinutes");
    controller->activate(MenuBarModel::Id::pauseDuration, "fortnight");  // names no duration
    controller->activate(MenuBarModel::Id::resume);
    EXPECT_EQ(calls, (QStringList{"thirtyMinutes", "resume"}));
}

TEST_F(MenuBarModelTest, ExclusionAndOverrideEntries) {
    install();
    // Our own program, or one without a desktop id: neither entry.
    front(Workspace::kOwnBundleID, "Quillory");
    open();
    EXPECT_FALSE(row(MenuBarModel::Id::excludeApp).visible);
    EXPECT_FALSE(row(MenuBarModel::Id::overrideApp).visible);
    workspace.frontmost = RunningApp{std::nullopt, "xterm", 1, "xterm", true};
    open();
    EXPECT_FALSE(row(MenuBarModel::Id::excludeApp).visible);

    front("org.keepassxc.KeePassXC", "KeePassXC");
    open();
    EXPECT_EQ(row(MenuBarModel::Id::excludeApp).title, "Don't Show Popup for KeePassXC");
    EXPECT_FALSE(row(MenuBarModel::Id::overrideApp).visible);

    controller->activate(MenuBarModel::Id::excludeApp);
    EXPECT_TRUE(apps.bundleIDs().contains("org.keepassxc.KeePassXC"));
    open();
    EXPECT_EQ(row(MenuBarModel::Id::excludeApp).title, "Show Popup for KeePassXC Again");
    EXPECT_TRUE(row(MenuBarModel::Id::overrideApp).visible);
    EXPECT_EQ(row(MenuBarModel::Id::overrideApp).title, "Show Popup in KeePassXC for Now");

    // The override: only the exclusion entry stays, and a checked row lists the override.
    workspace.installed.insert("org.keepassxc.KeePassXC", "KeePassXC Password Safe");
    controller->activate(MenuBarModel::Id::overrideApp);
    EXPECT_TRUE(apps.activeOverrides().contains("org.keepassxc.KeePassXC"));
    EXPECT_TRUE(controller->iconState().badged);
    EXPECT_EQ(controller->iconState().accessibleName, "Quillory (override active)");
    EXPECT_EQ(controller->iconState().toolTip, "Quillory");
    open();
    EXPECT_TRUE(row(MenuBarModel::Id::excludeApp).visible);
    EXPECT_FALSE(row(MenuBarModel::Id::overrideApp).visible);
    const auto clearRows = controller->entriesWithID(MenuBarModel::Id::clearOverride);
    ASSERT_EQ(clearRows.size(), 1);
    EXPECT_EQ(clearRows[0]->title, "Show Popup in KeePassXC Password Safe");
    EXPECT_TRUE(clearRows[0]->checked);
    // Right below the place of the override entry.
    int overrideAt = -1, clearAt = -1;
    for (int i = 0; i < controller->entries().size(); ++i) {
        if (controller->entries()[i].id == MenuBarModel::Id::overrideApp) overrideAt = i;
        if (controller->entries()[i].id == MenuBarModel::Id::clearOverride) clearAt = i;
    }
    EXPECT_EQ(clearAt, overrideAt + 1);

    controller->activate(MenuBarModel::Id::clearOverride, "org.keepassxc.KeePassXC");
    EXPECT_FALSE(apps.activeOverrides().contains("org.keepassxc.KeePassXC"));
    EXPECT_FALSE(controller->iconState().badged);
    open();
    EXPECT_TRUE(controller->entriesWithID(MenuBarModel::Id::clearOverride).isEmpty());

    // Choosing the exclusion entry of an excluded app lifts both the exclusion and the override.
    apps.setOverride("org.keepassxc.KeePassXC", true);
    open();
    controller->activate(MenuBarModel::Id::excludeApp);
    EXPECT_FALSE(apps.bundleIDs().contains("org.keepassxc.KeePassXC"));
    EXPECT_FALSE(apps.activeOverrides().contains("org.keepassxc.KeePassXC"));
}

TEST_F(MenuBarModelTest, OverrideRowsAreSortedByName) {
    install();
    workspace.installed.insert("b.app", "beta");
    workspace.installed.insert("a.app", "Alpha");
    apps.setOverride("b.app", true);
    apps.setOverride("zz.unknown", true);  // no desktop file: its id is its name
    apps.setOverride("a.app", true);
    open();
    QStringList titles;
    for (const MenuEntry* e : controller->entriesWithID(MenuBarModel::Id::clearOverride)) titles << e->title;
    EXPECT_EQ(titles, (QStringList{"Show Popup in Alpha", "Show Popup in beta", "Show Popup in zz.unknown"}));
}

TEST_F(MenuBarModelTest, LastErrorIsCutToSeventyCharactersAndCopiedWhole) {
    std::optional<QString> failure;
    questions.lastFailure = [&] { return failure; };
    install();
    open();
    EXPECT_FALSE(row(MenuBarModel::Id::lastError).visible);

    const QString seventy = QString(69, 'a') + QStringLiteral("é");  // 70 characters
    const struct {
        QString failure;
        QString title;
    } cases[] = {
        {seventy, "Last error: " + seventy},
        {seventy + "b", "Last error: " + seventy + "…"},
        // Characters, not code units: 70 flags are 140 code points.
        {QString("🇩🇪").repeated(71), "Last error: " + QString("🇩🇪").repeated(70) + "…"},
    };
    for (const auto& c : cases) {
        failure = c.failure;
        open();
        EXPECT_TRUE(row(MenuBarModel::Id::lastError).visible);
        EXPECT_EQ(row(MenuBarModel::Id::lastError).title, c.title);
        EXPECT_EQ(row(MenuBarModel::Id::lastError).toolTip, c.failure + "\n\nClick to copy the full message.");
        controller->activate(MenuBarModel::Id::lastError);
        EXPECT_EQ(pasteboard.string(PasteboardType::string), c.failure);
        EXPECT_TRUE(pasteboard.types()->contains(ClipboardWriter::generatedMarker));
    }
}

TEST_F(MenuBarModelTest, EngineRowsShowAvailabilityAndOnlyTheLatestOpeningWrites) {
    auto ready = std::make_shared<SlowProvider>("Ollama", clock, 1.0, ProviderAvailability::available());
    auto missing = std::make_shared<SlowProvider>("Local Model", clock, 1.0,
                                                  ProviderAvailability::unavailable("not downloaded"));
    providers = {missing, ready};
    install();
    auto advance = [&](double s) {
        clock.advance(s);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    open();
    EXPECT_EQ(row(MenuBarModel::Id::provider, "0").title, "Local Model: checking…");
    EXPECT_EQ(row(MenuBarModel::Id::provider, "1").title, "Ollama: checking…");
    advance(1.0);
    EXPECT_EQ(row(MenuBarModel::Id::provider, "0").title, "Local Model: not downloaded");
    EXPECT_EQ(row(MenuBarModel::Id::provider, "1").title, "Ollama: ready");

    // Two openings in a row: the first opening's late answers are dropped.
    open();
    *ready->answer() = ProviderAvailability::unavailable("not running");
    advance(0.5);
    open();
    advance(0.6);  // the first opening's checks answer now
    EXPECT_EQ(row(MenuBarModel::Id::provider, "1").title, "Ollama: checking…");
    advance(0.5);
    EXPECT_EQ(row(MenuBarModel::Id::provider, "1").title, "Ollama: not running");
}

TEST_F(MenuBarModelTest, TriggerChecksAndTheAccessibilityEntry) {
    QString copy = "cmd-c", paste = "off";
    bool trusted = false;
    questions.currentActionsCopyShortcut = [&] { return copy; };
    questions.currentHistoryPasteShortcut = [&] { return paste; };
    questions.isAccessibilityTrusted = [&] { return trusted; };
    QStringList set;
    install();
    QObject::connect(controller.get(), &MenuBarModel::actionsCopyShortcutChosen,
                     [&](const QString& v) { set << "copy:" + v; });
    QObject::connect(controller.get(), &MenuBarModel::historyPasteShortcutChosen,
                     [&](const QString& v) { set << "paste:" + v; });

    auto checked = [&](const QString& id) {
        QStringList out;
        for (const MenuEntry* e : controller->entriesWithID(id))
            if (e->checked) out << e->represented;
        return out;
    };
    open();
    EXPECT_EQ(checked(MenuBarModel::Id::actionsCopyShortcut), QStringList{"cmd-c"});
    EXPECT_EQ(checked(MenuBarModel::Id::historyShortcut), QStringList{"off"});
    EXPECT_FALSE(row(MenuBarModel::Id::accessibility).visible);

    copy = "opt-c";
    open();
    EXPECT_EQ(checked(MenuBarModel::Id::actionsCopyShortcut), QStringList{"opt-c"});
    EXPECT_TRUE(row(MenuBarModel::Id::accessibility).visible);
    trusted = true;
    open();
    EXPECT_FALSE(row(MenuBarModel::Id::accessibility).visible);
    trusted = false;
    copy = "cmd-c";
    paste = "ctrl-v";
    open();
    EXPECT_TRUE(row(MenuBarModel::Id::accessibility).visible);

    controller->activate(MenuBarModel::Id::actionsCopyShortcut, "ctrl-c");
    controller->activate(MenuBarModel::Id::historyShortcut, "opt-v");
    EXPECT_EQ(set, (QStringList{"copy:ctrl-c", "paste:opt-v"}));
}

TEST_F(MenuBarModelTest, DynamicTitlesRevertSettingsDictationAndKeys) {
    bool revertable = false, settingsOpen = false, dictating = false;
    questions.canRevert = [&] { return revertable; };
    questions.isSettingsOpen = [&] { return settingsOpen; };
    questions.isDictating = [&] { return dictating; };
    install();
    open();
    EXPECT_FALSE(row(MenuBarModel::Id::revert).enabled);
    EXPECT_EQ(row(MenuBarModel::Id::settings).title, "Settings…");
    EXPECT_EQ(row(MenuBarModel::Id::dictate).title, "Start Dictation");
    EXPECT_EQ(KeyLabel::label(*row(MenuBarModel::Id::capture).shortcut), "Ctrl+Shift+7");
    EXPECT_EQ(KeyLabel::label(*row(MenuBarModel::Id::dictate).shortcut), "Alt+Shift+D");
    EXPECT_EQ(KeyLabel::label(*row(MenuBarModel::Id::settings).shortcut), "Ctrl+,");

    revertable = settingsOpen = dictating = true;
    defaults.set("captureHotKey", "disabled");
    open();
    EXPECT_TRUE(row(MenuBarModel::Id::revert).enabled);
    EXPECT_EQ(row(MenuBarModel::Id::settings).title, "Close Settings");
    EXPECT_EQ(row(MenuBarModel::Id::dictate).title, "Stop Dictation & Save");
    EXPECT_FALSE(row(MenuBarModel::Id::capture).shortcut.has_value());
}

TEST_F(MenuBarModelTest, SpeechModelRowsKeepTheLayoutOfAnOpenMenu) {
    MenuBarModel::DictationModelPresentation presentation;
    presentation.statusTitle = "Dictation model not installed";
    presentation.actionTitle = "Open SpeechModels Folder…";
    questions.refreshDictationModel = [&] { return presentation; };
    int opens = 0, cancels = 0;
    install();
    QObject::connect(controller.get(), &MenuBarModel::dictationModelsFolderRequested, [&] { ++opens; });
    QObject::connect(controller.get(), &MenuBarModel::dictationModelDownloadCancelRequested, [&] { ++cancels; });
    open();
    EXPECT_TRUE(row(MenuBarModel::Id::dictationModelStatus).visible);
    EXPECT_EQ(row(MenuBarModel::Id::dictationModelAction).title, "Open SpeechModels Folder…");
    controller->activate(MenuBarModel::Id::dictationModelAction);
    EXPECT_EQ(opens, 1);

    // While open: texts follow, nothing shows or hides.
    MenuBarModel::DictationModelPresentation downloading;
    downloading.statusTitle = "Downloading Dictation Model… 40%";
    downloading.actionTitle = "Cancel Model Download";
    downloading.actionIsCancel = true;
    controller->refreshDictationModelItems(downloading);
    EXPECT_EQ(row(MenuBarModel::Id::dictationModelStatus).title, "Downloading Dictation Model… 40%");
    controller->activate(MenuBarModel::Id::dictationModelAction);
    EXPECT_EQ(cancels, 1);
    controller->refreshDictationModelItems(MenuBarModel::DictationModelPresentation{});
    EXPECT_TRUE(row(MenuBarModel::Id::dictationModelStatus).visible);
    controller->menuDidClose();
    controller->refreshDictationModelItems(MenuBarModel::DictationModelPresentation{});
    EXPECT_FALSE(row(MenuBarModel::Id::dictationModelStatus).visible);
    EXPECT_FALSE(row(MenuBarModel::Id::dictationModelAction).visible);
}

TEST_F(MenuBarModelTest, EnabledSwitchAndUpdatesMessage) {
    QList<bool> toggles;
    QStringList messages;
    install();
    QObject::connect(controller.get(), &MenuBarModel::enabledToggled, [&](bool on) { toggles << on; });
    QObject::connect(controller.get(), &MenuBarModel::messageRequested,
                     [&](const QString&, const QString& text) { messages << text; });
    controller->activate(MenuBarModel::Id::enabled);
    EXPECT_FALSE(row(MenuBarModel::Id::enabled).checked);
    controller->activate(MenuBarModel::Id::enabled);
    EXPECT_EQ(toggles, (QList<bool>{false, true}));
    controller->activate(MenuBarModel::Id::checkForUpdates);
    EXPECT_EQ(messages, QStringList{MenuBarModel::updatesMessage});
}

}  // namespace

// Told once: the first opening shows the row (the whole notice on a click), later ones do not;
// a notice the tour showed first never reaches the menu.
TEST_F(MenuBarModelTest, TheWaylandNoticeShowsInTheFirstOpeningOnly) {
    DisplaySession session(true);
    DisplaySession* asked = &session;
    questions.sessionNotice = [&] { return asked->pendingNotice(); };
    QStringList messages;
    install();
    QObject::connect(controller.get(), &MenuBarModel::sessionNoticeShown, [&] { session.noticeShown(); });
    QObject::connect(controller.get(), &MenuBarModel::messageRequested,
                     [&](const QString& title, const QString& text) { messages << title + ": " + text; });
    EXPECT_FALSE(row(MenuBarModel::Id::sessionNotice).visible);
    open();
    EXPECT_TRUE(visibleTitles().contains(MenuBarModel::sessionNoticeTitle));
    EXPECT_EQ(row(MenuBarModel::Id::sessionNotice).toolTip, DisplaySession::waylandNotice);
    EXPECT_EQ(session.pendingNotice(), std::nullopt);
    controller->menuDidClose();
    controller->activate(MenuBarModel::Id::sessionNotice);
    EXPECT_EQ(messages, QStringList{"Wayland Session: " + DisplaySession::waylandNotice});
    open();
    EXPECT_FALSE(row(MenuBarModel::Id::sessionNotice).visible);
    controller->activate(MenuBarModel::Id::sessionNotice);
    EXPECT_EQ(messages.size(), 1);

    DisplaySession toldByTheTour(true);
    toldByTheTour.noticeShown();
    asked = &toldByTheTour;
    open();
    EXPECT_FALSE(visibleTitles().contains(MenuBarModel::sessionNoticeTitle));
}
