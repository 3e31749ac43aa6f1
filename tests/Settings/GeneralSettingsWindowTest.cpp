// The general sections in the settings window, offscreen: what the user's input writes and
// shows, that opening calls nothing, the clear confirmation, and one picture per state under
// build/settings-screenshots/.
#include "Settings/SettingsFixture.h"

#include "Settings/ClipboardHistorySectionModel.h"
#include "Settings/SettingsSectionView.h"
#include "Settings/SettingsWindow.h"
#include "Settings/SettingsWindowController.h"
#include "support/FakeCloudFolder.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenshotPath.h"
#include "support/WheelEvents.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

using settings_test::screenshotFolder;
using settings_test::SettingsFixture;
using settings_test::spin;
using Tab = SettingsModel::SettingsTab;

namespace {

class GeneralSettingsWindowTest : public ::testing::Test, protected SettingsFixture {
protected:
    void TearDown() override { delete controller; }
    SettingsModel::Environment env() {
        SettingsModel::Environment e = environment();
        e.clock = &clock;
        e.cloudFolder = &cloud;
        e.workspace = &workspace;
        e.accessibilityTrusted = [] { return false; };
        e.requestAccessibility = [] { return QStringLiteral("No XTEST here."); };
        return e;
    }
    // Shows the window on a tab; every callback counts its calls.
    SettingsWindow* open(Tab tab) {
        SettingsModel::Callbacks callbacks;
        callbacks.onHotKeyChange = [this](const QString&) { return ++calls, true; };
        callbacks.onHistoryHotKeyChange = [this](const QString&) { return ++calls, true; };
        callbacks.onOverrideHotKeyChange = [this](const QString&) { return ++calls, true; };
        callbacks.onDictateHotKeyChange = [this](const QString&) { return ++calls, true; };
        controller = new SettingsWindowController(env(), callbacks);
        for (auto signal : {&SettingsModel::historySettingsChanged, &SettingsModel::triggersChanged,
                            &SettingsModel::manageHistoryRequested, &SettingsModel::phoneSyncChanged,
                            &SettingsModel::openPhoneSyncFolderRequested})
            QObject::connect(controller->model(), signal, [this] { ++calls; });
        controller->show();
        auto* window = qobject_cast<SettingsWindow*>(controller->window());
        controller->model()->setSelectedTab(tab);
        spin();
        return window;
    }
    template <typename T>
    T* find(SettingsWindow* window, Tab tab, const QString& name) {
        return window->pane(tab)->findChild<T*>(name);
    }
    QStringList texts(SettingsWindow* window, Tab tab) {
        QStringList out;
        for (const QLabel* label : window->pane(tab)->findChildren<QLabel*>())
            if (label->isVisibleTo(window)) out << label->text();
        return out;
    }
    void shoot(SettingsWindow* window, const QString& name, bool toBottom = false) {
        if (toBottom) {
            auto* scroll = qobject_cast<QScrollArea*>(window->currentPane());
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
        spin();
        ASSERT_TRUE(window->grab().save(screenshotFolder() + "/" + name + ".png"));
    }
    void choose(QComboBox* combo, const QVariant& value) {
        ASSERT_TRUE(combo);
        const int index = combo->findData(value);
        ASSERT_GE(index, 0) << value.toString().toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);  // what a user's pick sends
        spin();
    }

    FakeWorkspace workspace;
    FakeCloudFolder cloud{dir.path()};
    SettingsWindowController* controller = nullptr;
    int calls = 0;
};

TEST_F(GeneralSettingsWindowTest, OpeningEveryTabCallsNothing) {
    SettingsWindow* window = open(Tab::triggers);
    for (const SettingsModel::TabInfo& info : SettingsModel::tabs()) {
        controller->model()->setSelectedTab(info.tab);
        spin();
    }
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(window);
}

TEST_F(GeneralSettingsWindowTest, TriggersDefaultsAndAltCUntrusted) {
    SettingsWindow* window = open(Tab::triggers);
    EXPECT_TRUE(texts(window, Tab::triggers)
                    .contains("The actions popup appears whenever you copy. No extra permission needed."));
    shoot(window, "triggers-defaults");

    choose(find<QComboBox>(window, Tab::triggers, "actionsCopyShortcut"), QStringLiteral("opt-c"));
    EXPECT_EQ(defaults.string("actionsCopyShortcut").value_or(QString()), "opt-c");
    EXPECT_EQ(calls, 1);
    const QStringList shown = texts(window, Tab::triggers);
    EXPECT_TRUE(shown.contains("Needs the X server’s XTEST and RECORD extensions to copy on your shortcut — this display doesn’t offer them."));
    auto* grant = find<QPushButton>(window, Tab::triggers, "grant.copy");
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->text(), "Check Keyboard Access…");
    grant->click();
    spin();
    EXPECT_TRUE(texts(window, Tab::triggers).contains("No XTEST here."));
    shoot(window, "triggers-alt-c-untrusted");

    choose(find<QComboBox>(window, Tab::triggers, "actionsCopyShortcut"), QStringLiteral("off"));
    EXPECT_FALSE(find<QPushButton>(window, Tab::triggers, "grant.copy"));
}

// The pane names the Super key as Linux desktops do, and the paste caption says what the keys
// do (build/screenshots/keys/triggers-pane.png).
TEST_F(GeneralSettingsWindowTest, TriggersPaneNamesTheSuperKeyAndTellsThePickersKeys) {
    SettingsWindow* window = open(Tab::triggers);
    choose(find<QComboBox>(window, Tab::triggers, "actionsCopyShortcut"), QStringLiteral("ctrl-c"));
    choose(find<QComboBox>(window, Tab::triggers, "historyPasteShortcut"), QStringLiteral("cmd-v"));
    EXPECT_EQ(find<QComboBox>(window, Tab::triggers, "actionsCopyShortcut")->currentText(), "Super+C");
    const QString shown = texts(window, Tab::triggers).join('\n');
    EXPECT_TRUE(shown.contains("Press Ctrl+V again to paste normally; Esc closes the history.")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("it pastes your newest clip after 2 seconds"));
    EXPECT_FALSE(shown.contains("Meta"));
    spin();
    ASSERT_TRUE(window->grab().save(testing_support::screenshotPath(QStringLiteral("keys"), QStringLiteral("triggers-pane"))));
}

// Scrolling the page over a picker leaves the stored choice; a focused picker takes the wheel.
TEST_F(GeneralSettingsWindowTest, TheWheelChangesAPickerOnlyWithFocus) {
    SettingsWindow* window = open(Tab::triggers);
    // A changed setting redraws the section: the picker is looked up afresh each time.
    const auto picker = [&] { return find<QComboBox>(window, Tab::triggers, "actionsCopyShortcut"); };
    ASSERT_TRUE(picker());
    const QString before = picker()->currentText();
    ASSERT_LT(picker()->currentIndex() + 1, picker()->count());
    ASSERT_FALSE(picker()->hasFocus());

    EXPECT_FALSE(testing_support::wheelDown(picker()));
    spin();
    ASSERT_TRUE(picker());
    EXPECT_EQ(picker()->currentText(), before);
    EXPECT_FALSE(defaults.string("actionsCopyShortcut"));
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(testing_support::focus(picker()));
    testing_support::wheelDown(picker());
    spin();
    ASSERT_TRUE(picker());
    EXPECT_NE(picker()->currentText(), before);
    EXPECT_EQ(defaults.string("actionsCopyShortcut"), picker()->currentData().toString());
    EXPECT_EQ(calls, 1);
}

TEST_F(GeneralSettingsWindowTest, ClipboardHistoryPausedWithRetentionOpenAndTheClearConfirmation) {
    const QUuid pinned = [&] {
        CopyEvent e;
        e.text = QStringLiteral("pinned words");
        e.timestamp = clock.now();
        return *history->record(e);
    }();
    history->togglePin(pinned);
    CopyEvent e;
    e.text = QStringLiteral("loose words");
    e.timestamp = clock.now();
    history->record(e);
    HistoryPause pause;
    pause.resumeAt = clock.now().addSecs(90 * 60);
    history->setPause(pause);

    SettingsWindow* window = open(Tab::history);
    auto* banner = find<QLabel>(window, Tab::history, "pause.text");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->text(), "History Paused (1 hr 30 min left) — new copies aren’t being saved.");
    clock.advance(60);
    spin();
    banner = find<QLabel>(window, Tab::history, "pause.text");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->text(), "History Paused (1 hr 29 min left) — new copies aren’t being saved.");

    find<QToolButton>(window, Tab::history, "retention")->click();
    spin();
    EXPECT_TRUE(find<QComboBox>(window, Tab::history, "retention.image"));
    shoot(window, "history-paused-retention-open", true);

    find<QPushButton>(window, Tab::history, "clear")->click();
    spin();
    auto* section = window->pane(Tab::history)->findChild<SettingsSectionView*>();
    QMessageBox* box = section->openConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Clear clipboard history?");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    QStringList answers;
    for (QAbstractButton* b : box->buttons()) answers << b->text();
    EXPECT_TRUE(answers.contains("Clear All") && answers.contains("Clear but Keep Pinned") && answers.contains("Cancel"));
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Clear but Keep Pinned") b->click();
    spin();
    ASSERT_EQ(history->items().size(), 1);
    EXPECT_EQ(history->items().first().id, pinned);
}

TEST_F(GeneralSettingsWindowTest, PhoneSyncWithAStaleChoice) {
    defaults.set("phoneHandoffEnabled", true);
    defaults.set("phoneSyncEnabled", true);
    defaults.set("phoneSyncAutoActionID", QStringLiteral("custom-gone"));
    SettingsWindow* window = open(Tab::phone);
    auto* picker = find<QComboBox>(window, Tab::phone, "phoneSyncAutoActionID");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentText(), "Deleted action (can’t run)");
    EXPECT_TRUE(texts(window, Tab::phone).contains("The action this pointed at no longer exists — pick another one."));
    shoot(window, "phone-stale-choice", true);

    choose(picker, QStringLiteral("organize"));
    EXPECT_EQ(defaults.string("phoneSyncAutoActionID").value_or(QString()), "organize");
    EXPECT_FALSE(texts(window, Tab::phone).contains("The action this pointed at no longer exists — pick another one."));
    EXPECT_EQ(calls, 0) << "the action choice tells nobody";
}

TEST_F(GeneralSettingsWindowTest, NineExcludedAppsAllShown) {
    for (int i = 1; i <= 9; ++i) {
        const QString id = QStringLiteral("org.example.Tool%1").arg(i);
        workspace.installed.insert(id, QStringLiteral("Tool %1").arg(i));
        excluded.add(id);
    }
    SettingsWindow* window = open(Tab::excluded);
    QPushButton* showAll = nullptr;
    for (QPushButton* b : window->pane(Tab::excluded)->findChildren<QPushButton*>())
        if (b->text() == "Show All 9 Apps…") showAll = b;
    ASSERT_TRUE(showAll);
    showAll->click();
    spin();
    EXPECT_EQ(window->pane(Tab::excluded)->findChildren<QLabel*>("chipName").size(), 9);
    EXPECT_EQ(showAll->text(), "Show Fewer");
    shoot(window, "excluded-nine-apps");
}

TEST_F(GeneralSettingsWindowTest, AutomaticActionsWithARule) {
    SettingsWindow* window = open(Tab::actions);
    choose(find<QComboBox>(window, Tab::actions, "auto.url"), QStringLiteral("clean-link"));
    EXPECT_EQ(defaults.dictionary("autoActions").value_or(QVariantMap()), (QVariantMap{{"url", "clean-link"}}));
    auto* showFirst = find<QCheckBox>(window, Tab::actions, "autoMenu.url");
    ASSERT_TRUE(showFirst);
    showFirst->click();
    spin();
    EXPECT_EQ(defaults.stringArray("autoActionsShowMenu").value_or(QStringList()), QStringList{"url"});
    shoot(window, "actions-automatic-rule", true);
}

// The four panes a Linux user reads for keys, exclusions, dictation and the phone folder name
// nothing of the Mac they cannot find here; the folder names stored data relies on stay, with
// captions that say what they are. One sheet of the four under build/screenshots/.
TEST_F(GeneralSettingsWindowTest, PanesNameNothingOfTheMac) {
    defaults.set("actionsCopyShortcut", QStringLiteral("opt-c"));
    defaults.set("historyPasteShortcut", QStringLiteral("cmd-v"));
    defaults.set("pickTextTriggerEnabled", true);
    defaults.set("phoneSyncEnabled", true);
    defaults.set("dictationAutomationEnabled", true);
    workspace.installed.insert(QStringLiteral("org.gnu.emacs"), QStringLiteral("Emacs"));
    excluded.add(QStringLiteral("org.gnu.emacs"));
    SettingsWindow* window = open(Tab::triggers);
    const QRegularExpression mac(QStringLiteral(
        R"(Accessibility|menu bar|Services menu|right-click|Finder|System Settings|iCloud|\bDock\b|macOS|\bMac\b|Send to Notes)"));
    QList<QImage> panes;
    for (Tab tab : {Tab::triggers, Tab::excluded, Tab::dictation, Tab::phone}) {
        controller->model()->setSelectedTab(tab);
        spin();
        if (tab == Tab::phone) {
            auto* howTo = find<QAbstractButton>(window, tab, "howTo");
            ASSERT_TRUE(howTo);
            howTo->click();
            spin();
        }
        QStringList shown = texts(window, tab);
        for (const QAbstractButton* b : window->pane(tab)->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(window)) shown << b->text();
        ASSERT_FALSE(shown.isEmpty());
        for (QString text : shown) {
            text.remove(QStringLiteral("Send to Mac")).remove(QStringLiteral("From Mac"));
            EXPECT_FALSE(text.contains(mac)) << SettingsModel::info(tab).title.toStdString() << ": "
                                             << text.toStdString();
        }
        panes << window->pane(tab)->grab().toImage();
    }
    const QStringList phone = texts(window, Tab::phone);
    EXPECT_TRUE(std::any_of(phone.begin(), phone.end(), [](const QString& t) {
        return t.contains("“Send to Mac” folder (the inbox for this computer)");
    }));
    int width = 0, height = 0;
    for (const QImage& pane : panes) width += pane.width(), height = std::max(height, pane.height());
    QImage sheet(width, height, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = 0;
    for (const QImage& pane : panes) painter.drawImage(x, 0, pane), x += pane.width();
    painter.end();
    EXPECT_TRUE(sheet.save(testing_support::screenshotPath(QStringLiteral("settings"), QStringLiteral("linux-texts-sheet"))));
}

}  // namespace
