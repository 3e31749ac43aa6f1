// Pictures of the Engine, Dictation and AI Tools tabs in the states a user meets, under
// build/settings-screenshots/, each checked for what it must show.
#include "Settings/SettingsFixture.h"

#include "Popup/LineClampLabel.h"
#include "Settings/AIToolsSectionView.h"
#include "Settings/AIToolsModel.h"
#include "Settings/DictationStepsSectionView.h"
#include "Settings/VocabularySectionView.h"
#include "Settings/SuggestionsSectionView.h"
#include "Settings/DictionaryModel.h"
#include "Settings/EngineModel.h"
#include "Settings/LocalModelSource.h"
#include "Settings/SettingsWindow.h"
#include "Settings/SettingsWindowController.h"
#include "support/FakeOllamaServer.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using settings_test::SettingsFixture;
using State = MLXModelStore::State;
using Tab = SettingsModel::SettingsTab;

namespace {

class StillModel final : public LocalModelSource {
public:
    State current;
    qint64 bytes = 2278969737;
    State state() const override { return current; }
    qint64 sizeOnDisk() const override { return bytes; }
    bool downloadRunning() const override { return current.kind == State::Kind::Downloading; }
    void download() override {}
    void cancelDownload() override {}
    void remove() override {}
    std::optional<QString> runtimeUnavailableReason() const override { return std::nullopt; }
};

void spin() {
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
}

QString folder() {
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../settings-screenshots"));
    QDir().mkpath(path);
    return QDir::cleanPath(path);
}

QStringList visibleTexts(QWidget* pane) {
    QStringList texts;
    for (const QLabel* label : pane->findChildren<QLabel*>())
        if (label->isVisibleTo(pane)) texts << label->text();
    for (const QAbstractButton* button : pane->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(pane)) texts << button->text();
    return texts;
}

bool anyContains(const QStringList& texts, const QString& needle) {
    for (const QString& t : texts)
        if (t.contains(needle)) return true;
    return false;
}

class SettingsTabsScreenshotTest : public ::testing::Test, protected SettingsFixture {
protected:
    SettingsTabsScreenshotTest() {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        defaults.set(QStringLiteral("ollamaHost"), server.baseAddress());
    }
    ~SettingsTabsScreenshotTest() override { qunsetenv("XDG_CONFIG_HOME"); }

    SettingsModel::Environment env() {
        SettingsModel::Environment e = environment();
        e.localModel = &model;
        e.pasteboard = &pasteboard;
        e.aiTools.hasAppVersion = true;
        e.aiTools.appVersion = QStringLiteral("1.10");
        e.aiTools.workspace = &workspace;
        e.aiTools.pasteboard = &pasteboard;
        e.aiTools.claudeExtensions = config.filePath("Claude/Claude Extensions");
        e.aiTools.zentokExtensions = config.filePath("zentok/mcp/extensions");
        return e;
    }
    SettingsWindow* open(Tab tab) {
        controller.show();
        controller.model()->setSelectedTab(tab);
        spin();
        return qobject_cast<SettingsWindow*>(controller.window());
    }
    void save(SettingsWindow* window, const QString& name) {
        spin();
        const QImage shot = window->grab().toImage();
        ASSERT_TRUE(shot.save(folder() + "/" + name + ".png"));
    }

    QTemporaryDir config;
    FakeOllamaServer server;
    StillModel model;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    SettingsWindowController controller{env()};
};

TEST_F(SettingsTabsScreenshotTest, EngineConnectedWithAThinkingModelAndReady) {
    server.models = {"qwen3:8b", "gemma3:4b"};
    server.capabilities = {{"qwen3:8b", {"completion", "thinking"}}, {"gemma3:4b", {"completion"}}};
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("qwen3:8b"));
    model.current = State::ready();
    SettingsWindow* window = open(Tab::engine);
    testing_support::waitFor(controller.model()->engine().refresh());
    spin();
    const QStringList texts = visibleTexts(window->pane(Tab::engine));
    EXPECT_TRUE(anyContains(texts, "Connected — 2 models"));
    EXPECT_TRUE(anyContains(texts, "qwen3:8b reasons at length"));
    EXPECT_TRUE(anyContains(texts, "Ready — 2.3 GB on disk"));
    EXPECT_TRUE(anyContains(texts, "Remove Model"));
    save(window, "engine-connected-ready");
}

TEST_F(SettingsTabsScreenshotTest, EngineFailedWithOnboardingWhileDownloading) {
    server.tagsStatus = 500;
    model.current = State::downloading(37);
    SettingsWindow* window = open(Tab::engine);
    testing_support::waitFor(controller.model()->engine().refresh());
    spin();
    auto* scroll = qobject_cast<QScrollArea*>(window->pane(Tab::engine));
    ASSERT_TRUE(scroll);
    const QStringList texts = visibleTexts(window->pane(Tab::engine));
    EXPECT_TRUE(anyContains(texts, "Ollama returned an unexpected response"));
    EXPECT_TRUE(anyContains(texts, "Download Ollama for Linux →"));
    EXPECT_TRUE(anyContains(texts, "37%"));
    EXPECT_TRUE(anyContains(texts, "Cancel Download"));
    save(window, "engine-failed-downloading");
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    save(window, "engine-failed-onboarding");
}

TEST_F(SettingsTabsScreenshotTest, DictationAStepThatCannotRun) {
    defaults.set(DictationAutomation::kStepsKey, QVariantList{"copy", "action:translate", "paste"});
    defaults.set(QStringLiteral("dictationAutomationEnabled"), true);
    SettingsWindow* window = open(Tab::dictation);
    auto* steps = window->pane(Tab::dictation)->findChild<DictationStepsSectionView*>();
    ASSERT_TRUE(steps);
    QStringList problems;
    const QString problem = "Translate needs a language choice — it can’t run as a dictation step";
    for (const LineClampLabel* l : steps->steps()->findChildren<LineClampLabel*>("problem")) {
        if (!l->isVisibleTo(steps)) continue;
        problems << l->text();
        EXPECT_EQ(l->toolTip(), problem);
        // Too long for the row: one line, cut at a word's end or inside one, always with the ellipsis.
        const QStringList shown = l->visibleLines(l->width());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].endsWith(QChar(0x2026))) << shown[0].toStdString();
        EXPECT_TRUE(problem.startsWith(shown[0].chopped(1))) << shown[0].toStdString();
    }
    EXPECT_EQ(problems, QStringList{problem});
    EXPECT_TRUE(steps->summary()->text().contains("Translate"));
    save(window, "dictation-problem-step");
}

TEST_F(SettingsTabsScreenshotTest, DictationRefusedWordWarningAndSuggestions) {
    QStringList words;
    for (int i = 0; i < 40; ++i) words << QStringLiteral("Term%1").arg(i);
    QVariantList stored;
    for (const QString& w : words) stored << w;
    defaults.set(DictationLexicon::kWordsKey, stored);
    SettingsWindow* window = open(Tab::dictation);
    DictionaryModel& dictionary = controller.model()->dictionary();
    ASSERT_EQ(dictionary.words().size(), 40) << "the tab reads the stored words when it comes on screen";
    dictionary.setWord(39, QStringLiteral("term3"));
    auto* vocabulary = window->pane(Tab::dictation)->findChild<VocabularySectionView*>();
    ASSERT_TRUE(vocabulary);
    spin();
    auto* scroll = qobject_cast<QScrollArea*>(window->pane(Tab::dictation));
    scroll->ensureWidgetVisible(vocabulary->warning(), 0, 200);
    const QStringList texts = visibleTexts(vocabulary);
    EXPECT_TRUE(texts.contains("That’s already in your dictionary"));
    EXPECT_TRUE(anyContains(texts, "40 words. Past about 40"));
    save(window, "dictation-refused-word");

    history->recordText("Met Dravenholt about JIRA-12 and the QX9 launch", std::nullopt, std::nullopt, std::nullopt,
                        clock.now());
    dictionary.syncDictationLexicon();
    dictionary.scanDictationSuggestions();
    auto* suggestions = window->pane(Tab::dictation)->findChild<SuggestionsSectionView*>();
    ASSERT_TRUE(suggestions);
    spin();
    scroll->ensureWidgetVisible(suggestions, 0, 0);
    EXPECT_EQ(suggestions->scanButton()->text(), "Scan Again");
    EXPECT_FALSE(dictionary.suggestions().isEmpty());
    save(window, "dictation-suggestions");
}

TEST_F(SettingsTabsScreenshotTest, AIToolsOffOnOutdatedAndManualSetup) {
    SettingsWindow* window = open(Tab::aiTools);
    auto* section = window->pane(Tab::aiTools)->findChild<AIToolsSectionView*>();
    ASSERT_TRUE(section);
    EXPECT_FALSE(section->details()->isVisible());
    save(window, "aitools-off");

    const QString installed = config.filePath("Claude/Claude Extensions/quillory");
    QDir().mkpath(installed);
    QFile manifest(installed + "/manifest.json");
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"name": "Quillory", "version": "1.9"})");
    manifest.close();
    section->toggle()->click();
    EXPECT_EQ(section->claudeButton()->text(), "Update Extension");
    EXPECT_TRUE(section->claudeStatus()->text().contains("This build ships v1.10"));
    EXPECT_FALSE(section->zentokButton()->isEnabled());
    save(window, "aitools-on-outdated");

    section->manualDisclosure()->click();
    spin();
    EXPECT_TRUE(section->manualSetup()->isVisible());
    auto* scroll = qobject_cast<QScrollArea*>(window->pane(Tab::aiTools));
    scroll->ensureWidgetVisible(section->regenerateButton());
    save(window, "aitools-manual-setup");
}

}  // namespace
