// The settings window offscreen: one window for the life of the program, its size and sidebar,
// toggling, and a picture of every pane (build/settings-screenshots/).
#include "Settings/SettingsFixture.h"

#include "Settings/SettingsWindow.h"
#include "Settings/SettingsWindowController.h"
#include "support/EventLoopUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using settings_test::screenshotFolder;
using settings_test::SettingsFixture;
using settings_test::spin;
using Tab = SettingsModel::SettingsTab;

namespace {

class SettingsWindowTest : public ::testing::Test, protected SettingsFixture {
protected:
    SettingsWindowController controller{environment()};
    SettingsWindow* window() { return qobject_cast<SettingsWindow*>(controller.window()); }
};

TEST_F(SettingsWindowTest, OneFixedSizeWindowThatClosingOnlyHides) {
    EXPECT_FALSE(controller.window());
    EXPECT_FALSE(controller.isOpen());
    controller.show();
    spin();
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->windowTitle(), "Quillory Settings");
    EXPECT_EQ(window()->size(), QSize(772, 700));
    EXPECT_EQ(window()->minimumSize(), window()->maximumSize()) << "the window can be resized";
    EXPECT_TRUE(window()->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window()->windowFlags() & Qt::WindowMaximizeButtonHint);
    const int sidebar = window()->sidebar()->width();
    EXPECT_GE(sidebar, 178);
    EXPECT_LE(sidebar, 230);

    QStringList rows;
    for (int i = 0; i < window()->sidebar()->count(); ++i) rows << window()->sidebar()->item(i)->text();
    EXPECT_EQ(rows, (QStringList{"General", "Engine", "Actions", "Dictation", "Triggers", "Clipboard History",
                                 "iPhone Sync", "Excluded Apps", "AI Tools"}));
    EXPECT_EQ(window()->titleLabel()->text(), "General");

    // The user picks a tab, closes the window, opens it again: the same window on the same tab.
    window()->sidebar()->setCurrentRow(5);
    EXPECT_EQ(window()->titleLabel()->text(), "Clipboard History");
    EXPECT_EQ(window()->currentPane(), window()->pane(Tab::history));
    SettingsWindow* first = window();
    window()->close();
    spin();
    EXPECT_FALSE(controller.isOpen());
    EXPECT_FALSE(controller.model()->isOnScreen());
    controller.show();
    spin();
    EXPECT_EQ(window(), first);
    EXPECT_EQ(window()->titleLabel()->text(), "Clipboard History");
    EXPECT_TRUE(controller.model()->isOnScreen());
}

TEST_F(SettingsWindowTest, ToggleClosesAVisibleWindowAndRestoresAClosedOrMinimisedOne) {
    controller.toggle();
    spin();
    ASSERT_TRUE(window());
    EXPECT_TRUE(window()->isVisible());
    controller.toggle();
    spin();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(controller.isOpen());
    controller.toggle();
    spin();
    EXPECT_TRUE(window()->isVisible());
    window()->showMinimized();
    spin();
    EXPECT_TRUE(controller.isOpen()) << "a minimised window counts as open";
    controller.toggle();
    spin();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(window()->isMinimized());
}

// The window comes up with the form it shows; the other forms follow once it is on screen, so a
// tab picked later is ready.
TEST_F(SettingsWindowTest, TheOtherFormsFollowOnceTheWindowIsOnScreen) {
    controller.show();
    const auto builtForms = [&] {
        QStringList names;
        for (const SettingsModel::TabInfo& info : SettingsModel::tabs())
            if (window()->findChild<QScrollArea*>(info.rawValue)) names << info.rawValue;
        return names;
    };
    EXPECT_EQ(builtForms(), QStringList{"general"});
    EXPECT_TRUE(testing_support::spinUntil([&] { return builtForms().size() == SettingsModel::tabs().size(); }))
        << builtForms().join(u' ').toStdString();
    EXPECT_EQ(window()->currentPane(), window()->pane(Tab::general));
    EXPECT_EQ(window()->titleLabel()->text(), "General");
}

TEST_F(SettingsWindowTest, EverySectionIsBuiltUnderItsHeader) {
    controller.show();
    spin();
    for (const SettingsModel::TabInfo& info : SettingsModel::tabs()) {
        QStringList texts;
        for (const QLabel* label : window()->pane(info.tab)->findChildren<QLabel*>()) texts << label->text();
        for (const SettingsWindow::Section& section : SettingsWindow::sections(info.tab)) {
            EXPECT_TRUE(section.make) << info.rawValue.toStdString() << ": " << section.header.toStdString();
            if (!section.header.isEmpty()) EXPECT_TRUE(texts.contains(section.header)) << section.header.toStdString();
        }
    }
}

TEST_F(SettingsWindowTest, NoPaneRepeatsItsTitleAsAHeader) {
    controller.show();
    spin();
    for (const SettingsModel::TabInfo& info : SettingsModel::tabs()) {
        controller.model()->setSelectedTab(info.tab);
        spin();
        EXPECT_EQ(window()->titleLabel()->text(), info.title);
        for (const QLabel* label : window()->pane(info.tab)->findChildren<QLabel*>())
            EXPECT_NE(label->text(), info.title) << info.rawValue.toStdString() << ": the title again below itself";
    }
}

TEST_F(SettingsWindowTest, ThePhoneHandOffSwitchIsOffAndDisabledWithItsReason) {
    // Even when an earlier version stored it on.
    defaults.set(QStringLiteral("phoneHandoffEnabled"), true);
    controller.show();
    controller.model()->setSelectedTab(Tab::phone);
    spin();
    QWidget* pane = window()->pane(Tab::phone);
    QCheckBox* handoff = nullptr;
    for (QCheckBox* box : pane->findChildren<QCheckBox*>())
        if (box->text() == "Automatically run an action on text I copy on my iPhone") handoff = box;
    ASSERT_TRUE(handoff);
    EXPECT_TRUE(handoff->isVisibleTo(window()));
    EXPECT_FALSE(handoff->isEnabled());
    EXPECT_FALSE(handoff->isChecked());
    QStringList texts;
    for (const QLabel* label : pane->findChildren<QLabel*>())
        if (label->isVisibleTo(window())) texts << label->text();
    EXPECT_TRUE(texts.contains("Linux has no Universal Clipboard, so text copied on a phone never arrives this way."))
        << texts.join('\n').toStdString();
    EXPECT_FALSE(texts.contains("Action to Run on iPhone Text")) << "no action to choose for a way that never runs";

    QTest::mouseClick(handoff, Qt::LeftButton);
    spin();
    EXPECT_FALSE(handoff->isChecked());
    EXPECT_EQ(defaults.value(QStringLiteral("phoneHandoffEnabled")), QVariant(true)) << "the stored value is left alone";
}

TEST_F(SettingsWindowTest, TheMeaningSearchCaptionSaysWhereClipsGo) {
    const struct {
        const char* host;
        const char* ending;
    } cases[] = {
        {nullptr, "server; nothing leaves this computer."},
        {"http://localhost:11434", "server; nothing leaves this computer."},
        {"http://[::1]:11434", "server; nothing leaves this computer."},
        {"http://127.0.0.2:11434", "server; nothing leaves this computer."},
        {"http://gpu-box.lan:11434", "server; clips are sent to gpu-box.lan to be indexed."},
        {"https://192.168.1.20", "server; clips are sent to 192.168.1.20 to be indexed."},
    };
    defaults.set(QStringLiteral("historySemanticSearch"), true);
    for (const auto& c : cases) {
        if (c.host) defaults.set(QStringLiteral("ollamaHost"), QString::fromUtf8(c.host));
        SettingsWindowController shown{environment()};
        shown.show();
        shown.model()->setSelectedTab(Tab::history);
        spin();
        QString caption;
        for (const QLabel* label : shown.window()->findChildren<QLabel*>())
            if (label->isVisibleTo(shown.window()) && label->text().startsWith("History search ranks by what clips mean"))
                caption = label->text();
        EXPECT_TRUE(caption.endsWith(QString::fromUtf8(c.ending))) << (c.host ? c.host : "default") << ": "
                                                                   << caption.toStdString();
        if (c.host && QByteArray(c.host).contains("gpu-box"))
            EXPECT_TRUE(shown.window()->grab().save(screenshotFolder() + "/history-meaning-remote-ollama.png"));
        shown.window()->close();
    }
}

TEST_F(SettingsWindowTest, APictureOfEveryPane) {
    controller.show();
    spin();
    const QString folder = screenshotFolder();
    for (const SettingsModel::TabInfo& info : SettingsModel::tabs()) {
        controller.model()->setSelectedTab(info.tab);
        spin();
        const QImage shot = window()->grab().toImage();
        EXPECT_EQ(shot.size(), QSize(772, 700) * window()->devicePixelRatioF());
        // The tile behind the row's symbol carries the tab's colour.
        const QImage tile = SettingsWindow::tile(info).toImage();
        EXPECT_EQ(tile.pixelColor(2, 10).rgb(), info.color.rgb()) << info.rawValue.toStdString();
        // and the symbol is drawn on it in white.
        int white = 0;
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x) white += tile.pixelColor(x, y).lightness() > 230;
        EXPECT_GT(white, 6) << info.rawValue.toStdString() << ": no symbol on the tile";
        ASSERT_TRUE(shot.save(folder + "/" + info.rawValue + ".png")) << folder.toStdString();
    }
}

}  // namespace
