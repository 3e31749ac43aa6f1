// The settings window's model: tabs, derived lists, the work done on coming on screen and the
// hand-off of a shared action, over in-memory defaults.
#include "Settings/SettingsFixture.h"

#include "Settings/ActionBuilderModel.h"
#include "Settings/BuiltInActionsModel.h"
#include "Settings/CustomActionListModel.h"
#include "Settings/DictationStepsModel.h"
#include "Settings/EngineModel.h"
#include "Settings/ExcludedAppsModel.h"
#include "Settings/PhoneSyncSectionModel.h"
#include "support/EventLoopUtil.h"
#include "support/FakeOllamaServer.h"

#include "Base/JsonUtil.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using settings_test::SettingsFixture;
using Tab = SettingsModel::SettingsTab;

namespace {

void spin() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class SettingsModelTest : public ::testing::Test, protected SettingsFixture {
protected:
    std::unique_ptr<SettingsModel> makeView(SettingsModel::Callbacks callbacks = {}) {
        return std::make_unique<SettingsModel>(std::move(callbacks), environment());
    }
};

TEST_F(SettingsModelTest, TheNineTabsInOrderWithRawValuesAndTitles) {
    const QStringList raw = {"general", "engine", "actions", "dictation", "triggers",
                             "history", "phone", "excluded", "aiTools"};
    const QStringList titles = {"General", "Engine", "Actions", "Dictation", "Triggers",
                                "Clipboard History", "iPhone Sync", "Excluded Apps", "AI Tools"};
    ASSERT_EQ(SettingsModel::tabs().size(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(SettingsModel::tabs()[i].rawValue, raw[i]);
        EXPECT_EQ(SettingsModel::tabs()[i].title, titles[i]);
        EXPECT_EQ(SettingsModel::tabFromRawValue(raw[i]), SettingsModel::tabs()[i].tab);
    }
    for (const char* bogus : {"History", "Clipboard History", "", "ai-tools"})
        EXPECT_FALSE(SettingsModel::tabFromRawValue(QString::fromLatin1(bogus))) << bogus;

    const auto view = makeView();
    EXPECT_EQ(view->selectedTab(), Tab::general);
    EXPECT_EQ(view->actionBuilder().draft().buildState, ActionDraft::BuildState::collapsed);
    EXPECT_EQ(view->engine().connectionState(), EngineModel::ConnectionState::unknown);
    EXPECT_EQ(view->actionBuilder().draft().webhookPreset, "json");
    EXPECT_TRUE(view->actionBuilder().draft().reviewKeepsLengthGuard);
    view->setSelectedTab(std::nullopt);
    EXPECT_EQ(view->navigationTitle(), "Settings");
    view->setSelectedTab(Tab::history);
    EXPECT_EQ(view->navigationTitle(), "Clipboard History");
    EXPECT_EQ(SettingsModel::galleryURL(), "https://quillory.ai/gallery/");
}

TEST_F(SettingsModelTest, StoredSettingsReadThroughTheTableAndWriteAtOnce) {
    const auto view = makeView();
    int changes = 0;
    QObject::connect(view.get(), &SettingsModel::settingChanged, [&](const QString& key) {
        if (key == "historyMaxItems") ++changes;
    });
    EXPECT_EQ(view->table().intSetting("historyMaxItems"), 200);
    defaults.set("historyMaxItems", 0);  // written by someone else
    EXPECT_EQ(view->table().intSetting("historyMaxItems"), 20);
    view->table().setSetting("historyMaxItems", 400);
    EXPECT_EQ(defaults.value("historyMaxItems"), QVariant(qint64(400)));
    EXPECT_EQ(changes, 2);
    defaults.set("dictationActivation", QStringLiteral("Hold"));
    EXPECT_EQ(view->table().stringSetting("dictationActivation"), "toggle");
}

TEST_F(SettingsModelTest, VisibleActionsAndExcludedAppsFoldPastTheirLimits) {
    const auto view = makeView();
    CustomActionListModel& list = view->customActionList();
    for (int i = 0; i < 5; ++i) customActions.add({QStringLiteral("Action %1").arg(i), QStringLiteral("p")});
    EXPECT_EQ(list.visibleActions().size(), 5);
    customActions.add({QStringLiteral("Action 5"), QStringLiteral("p")});
    EXPECT_EQ(list.visibleActions().size(), 5);
    EXPECT_EQ(list.visibleActions().last().name, "Action 4");
    list.toggleShowAll();
    EXPECT_EQ(list.visibleActions().size(), 6);

    ExcludedAppsModel apps(excluded, desktop);
    for (int i = 0; i < 8; ++i) excluded.add(QStringLiteral("org.example.App%1").arg(i));
    EXPECT_EQ(apps.visibleApps().size(), 8);
    excluded.add(QStringLiteral("org.example.App8"));
    EXPECT_EQ(apps.visibleApps().size(), 8);
    apps.flipShowAll();
    EXPECT_EQ(apps.visibleApps().size(), 9);
    EXPECT_EQ(apps.visibleApps().last(), "org.example.App8");
}

TEST_F(SettingsModelTest, EligibleAutomaticTargetsLeaveOutLanguageImageAndBrokenOnes) {
    TextAction script = action("custom-script", "Shout");
    script.script = QStringLiteral("function transform(s) { return s.toUpperCase(); }");
    TextAction languages = action("custom-lang", "Say it in");
    languages.languages = QStringList{"French"};
    TextAction image = action("custom-image", "Describe");
    image.imageSource = ImageSource::ocr;
    TextAction delivering = action("custom-hook", "Post");
    delivering.destination = QStringLiteral("webhook:json:https://hooks.example.com/x");
    extraActions = {script, languages, image, delivering};

    const auto view = makeView();
    QStringList ids;
    for (const TextAction& a : ShownChoices::eligibleActions(view->allActions())) ids << a.id;
    EXPECT_EQ(ids, (QStringList{"fix", "organize", "plain-text", "clean-link", "custom-script", "custom-hook"}));

    const ActionSequence good{QUuid::createUuid(), QStringLiteral("Fix then shout"), {"fix", "custom-script"}};
    const ActionSequence deleted{QUuid::createUuid(), QStringLiteral("Gone"), {"fix", "custom-missing"}};
    const ActionSequence language{QUuid::createUuid(), QStringLiteral("Translate"), {"translate"}};
    sequences.setSequences({good, deleted, language});
    const QList<ActionSequence> eligible = ShownChoices::eligibleSequences(sequences, view->allActions());
    ASSERT_EQ(eligible.size(), 1);
    EXPECT_EQ(eligible.first().id, good.id);
}

TEST_F(SettingsModelTest, PhoneSyncStaleChoiceCases) {
    TextAction hook = action("custom-hook", "Post");
    hook.destination = QStringLiteral("Slack");
    extraActions = {hook};
    const auto view = makeView();
    EXPECT_EQ(PhoneSyncSectionModel::staleChoice(view->allActions(), "fix"), std::nullopt);
    EXPECT_EQ(PhoneSyncSectionModel::staleChoice(view->allActions(), "custom-1F0C0C5E-0000-4000-8000-000000000000"),
              (PhoneSyncSectionModel::StaleChoice{"Deleted action",
                                         "The action this pointed at no longer exists — pick another one."}));
    const auto blocked = PhoneSyncSectionModel::staleChoice(view->allActions(), "custom-hook");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->label, "Post");
    EXPECT_TRUE(blocked->reason.startsWith("Post delivers to Slack — it can’t run on text from your iPhone."))
        << blocked->reason.toStdString();
}

TEST_F(SettingsModelTest, ForkPromptIdsAndTitles) {
    const QUuid requestID = QUuid::fromString(QStringLiteral("{6f1c3a52-8d44-4b7e-9a0b-2e5d7c1f4a90}"));
    const ActionDraft::StepRepoint repoint{requestID, 1, "fix", "Fix", "custom-abc", "My Fix"};
    const ActionDraft::ForkPrompt a{repoint};
    const ActionDraft::ForkPrompt b{repoint};
    EXPECT_EQ(a.id(), "repoint-6F1C3A52-8D44-4B7E-9A0B-2E5D7C1F4A90");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(a.title(), "Use “My Fix” in your dictation pipeline?");
    CustomAction reset;
    reset.id = requestID;
    reset.name = QStringLiteral("My Fix");
    const ActionDraft::ForkPrompt c{reset};
    EXPECT_EQ(c.id(), "reset-6F1C3A52-8D44-4B7E-9A0B-2E5D7C1F4A90");
    EXPECT_NE(a.id(), c.id());
    EXPECT_EQ(c.title(), "Reset “My Fix” to the built-in prompt?");
}

TEST_F(SettingsModelTest, StayTimesSnapToTheOfferedChoices) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<QVariant, std::optional<double>> cases[] = {
        {3, 2.5},   {5, 4.0},    {8, 6.0},       {1.25, 1.0},          {0.5, 1.0},
        {45, 10.0}, {0, 2.5},    {-2, 2.5},      {nan, 2.5},           {QStringLiteral("x"), 2.5},
        {1, std::nullopt}, {2.5, std::nullopt}, {10, std::nullopt}, {QVariant(), std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        SettingsFixture f;
        if (stored.isValid()) f.defaults.set("popupStaySeconds", stored);
        SettingsModel view({}, f.environment());
        view.appeared();
        if (expected)
            EXPECT_EQ(f.defaults.value("popupStaySeconds"), QVariant(*expected)) << stored.toString().toStdString();
        else if (stored.isValid())
            EXPECT_EQ(f.defaults.value("popupStaySeconds"), stored) << stored.toString().toStdString();
        else
            EXPECT_FALSE(f.defaults.contains("popupStaySeconds"));
    }
}

TEST_F(SettingsModelTest, OpeningWithEmptyDefaultsWritesNothing) {
    const auto view = makeView();
    view->appeared();
    view->disappeared();
    view->appeared();
    spin();
    EXPECT_EQ(defaults.keys(), QStringList());
}

TEST_F(SettingsModelTest, StartUpWorkLoadsRulesWithoutTheIneligibleOnes) {
    const ActionSequence good{QUuid::createUuid(), QStringLiteral("Twice"), {"fix", "organize"}};
    const ActionSequence broken{QUuid::createUuid(), QStringLiteral("Broken"), {"fix", "custom-gone"}};
    sequences.setSequences({good, broken});
    const QVariantMap stored = {
        {"url", "clean-link"},
        {"email", "translate"},            // needs a language: may not run automatically
        {"phone", "custom-deleted"},       // no such action any more
        {"json", good.sequenceID()},
        {"number", broken.sequenceID()},
    };
    defaults.set("autoActions", stored);
    defaults.set("autoActionsShowMenu", QStringList{"url", "phone", "bogus"});
    defaults.set("historyRetention", QVariantMap{{"image", "never"}});
    defaults.set("dictationAutomationSteps", QStringList{"copy", "action:fix"});
    bool askedUpdates = false;
    QList<bool> told;
    SettingsModel::Callbacks callbacks;
    callbacks.isAutoUpdateOn = [&] {
        askedUpdates = true;
        return false;
    };
    const auto view = makeView(callbacks);
    QObject::connect(view.get(), &SettingsModel::autoUpdateChanged, [&](bool on) { told << on; });
    view->appeared();
    EXPECT_TRUE(askedUpdates);
    EXPECT_FALSE(view->autoUpdateEnabled());
    EXPECT_EQ(told, QList<bool>{false}) << "the updater is told its own value once";
    EXPECT_EQ(view->choices().autoRules(), (QMap<QString, QString>{{"url", "clean-link"}, {"json", good.sequenceID()}}));
    EXPECT_EQ(good.sequenceID(), "sequence-" + good.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(defaults.dictionary("autoActions"), stored) << "the stored rules are left as they were";
    EXPECT_EQ(view->choices().autoShowMenu(), (QSet<QString>{"url", "phone"}));
    EXPECT_EQ(view->choices().retentionRules(), (QMap<QString, QString>{{"image", "never"}}));
    EXPECT_EQ(DictationAutomation::encode(view->dictationStepsEditor().steps()), (QStringList{"copy", "action:fix"}));

    for (const QVariant& notRules : {QVariant(QStringLiteral("url")), QVariant(QVariantMap{{"url", 3}})}) {
        defaults.set("autoActions", notRules);
        view->disappeared();
        view->appeared();
        EXPECT_TRUE(view->choices().autoRules().isEmpty());
    }
}

QCoro::Task<QStringList> waitFor(QFuture<QStringList> future) { co_return co_await future; }

TEST_F(SettingsModelTest, LeavingTheScreenStopsTheAppearanceTask) {
    // The Engine tab's refresh asks this server for its models: each listing is one refresh.
    FakeOllamaServer server;
    defaults.set(QStringLiteral("ollamaHost"), server.baseAddress());
    QPromise<QStringList> shortcuts;
    QPromise<QStringList>* listing = &shortcuts;
    auto env = environment();
    env.installedShortcuts = [&] { return waitFor(listing->future()); };
    const auto view = std::make_unique<SettingsModel>(SettingsModel::Callbacks{}, env);
    shortcuts.start();
    view->appeared();
    EXPECT_TRUE(view->isAppearanceTaskRunning());
    view->disappeared();
    shortcuts.addResult(QStringList{"Make GIF"});
    shortcuts.finish();
    spin();
    EXPECT_TRUE(view->actionBuilder().draft().reviewShortcuts.isEmpty());
    EXPECT_EQ(server.count("/api/tags"), 0);

    // Shown again, the task runs to its end.
    QPromise<QStringList> again;
    listing = &again;
    again.start();
    view->appeared();
    again.addResult(QStringList{"Make GIF"});
    again.finish();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !view->isAppearanceTaskRunning(); }));
    EXPECT_EQ(view->actionBuilder().draft().reviewShortcuts, QStringList{"Make GIF"});
    EXPECT_EQ(server.count("/api/tags"), 1);
}

TEST_F(SettingsModelTest, APendingImportOpensOneReviewOnTheActionsTab) {
    SharedAction shout;
    shout.name = QStringLiteral("Shout");
    shout.prompt = QStringLiteral("Upper-case it");
    importRequest.setPending(shout);  // before the window ever opened

    const auto view = makeView();
    // Each review the list opens takes the builder over once: its name and the tab then shown.
    QStringList reviews;
    ActionBuilderModel& builder = view->actionBuilder();
    quint64 reviewed = builder.generation();
    QObject::connect(&builder, &ActionBuilderModel::changed, [&] {
        const ActionDraft& draft = builder.draft();
        if (draft.buildState != ActionDraft::BuildState::review || !draft.importedShare ||
            builder.generation() == reviewed)
            return;
        reviewed = builder.generation();
        reviews << draft.newActionName + "@" + view->navigationTitle();
    });
    view->customActionList();
    view->appeared();
    EXPECT_EQ(reviews, QStringList{"Shout@Actions"});
    EXPECT_FALSE(importRequest.pending());
    view->disappeared();
    view->appeared();
    EXPECT_EQ(reviews.size(), 1) << "the review opened again";

    view->setSelectedTab(Tab::engine);
    shout.name = QStringLiteral("Whisper");
    importRequest.setPending(shout);
    EXPECT_EQ(view->selectedTab(), Tab::actions);
    EXPECT_EQ(reviews, (QStringList{"Shout@Actions", "Whisper@Actions"}));
}

TEST_F(SettingsModelTest, WithoutAReviewToOpenTheRequestWaitsOnTheActionsTab) {
    SharedAction shout;
    shout.name = QStringLiteral("Shout");
    importRequest.setPending(shout);
    const auto view = makeView();
    view->appeared();
    EXPECT_EQ(view->selectedTab(), Tab::actions);
    ASSERT_TRUE(importRequest.pending()) << "the shared action was dropped";
    EXPECT_EQ(importRequest.pending()->name, "Shout");
}

TEST_F(SettingsModelTest, InitialTabAndExpandedActionApplyOnAppearing) {
    const auto view = makeView();
    view->openOn(QStringLiteral("nowhere"), std::nullopt);
    view->appeared();
    EXPECT_EQ(view->selectedTab(), Tab::general);
    view->disappeared();
    view->openOn(QStringLiteral("dictation"), QStringLiteral("fix"));
    view->appeared();
    EXPECT_EQ(view->selectedTab(), Tab::dictation);
    EXPECT_EQ(view->builtInActions().expandedID(), "fix");
    EXPECT_EQ(view->dictationStepsEditor().expandedActionID(), "fix");
}

}  // namespace
