// The settings window offscreen: one window for the life of the program, its size and sidebar,
// toggling, and a picture of every pane (build/settings-screenshots/).
#include "Settings/SettingsFixture.h"

#include "Settings/SettingsWindow.h"
#include "Settings/SettingsWindowController.h"
#include "support/EventLoopUtil.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>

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
    EXPECT_FALSE(controller.view()->isOnScreen());
    controller.show();
    spin();
    EXPECT_EQ(window(), first);
    EXPECT_EQ(window()->titleLabel()->text(), "Clipboard History");
    EXPECT_TRUE(controller.view()->isOnScreen());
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

TEST_F(SettingsWindowTest, APictureOfEveryPane) {
    controller.show();
    spin();
    const QString folder = screenshotFolder();
    for (const SettingsModel::TabInfo& info : SettingsModel::tabs()) {
        controller.view()->setSelectedTab(info.tab);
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
