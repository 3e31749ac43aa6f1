// The "Excluded Apps" section over the shared list: chips, the show-all button, the running apps
// offered and desktop files picked in the browse dialog (private XDG application folders).
#include "Settings/SettingsFixture.h"

#include "Settings/ExcludedAppsSectionView.h"
#include "support/DesktopFiles.h"
#include "support/FakeWorkspace.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <QPointer>

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

class ExcludedAppsSectionViewTest : public ::testing::Test, protected SettingsFixture {
protected:
    SettingsModel::Environment env() {
        SettingsModel::Environment e = environment();
        e.workspace = &workspace;
        return e;
    }
    QStringList chipIDs(ExcludedAppsModel& p) {
        QStringList ids;
        for (const auto& chip : p.chips()) ids << chip.bundleID;
        return ids;
    }
    DesktopFiles desktop;
    FakeWorkspace workspace;
};

TEST_F(ExcludedAppsSectionViewTest, ChipsAndTheShowAllButtonFollowTheList) {
    SettingsModel view({}, env());
    ExcludedAppsSectionView section(view, excluded, workspace);
    ExcludedAppsModel& p = section.model();
    EXPECT_TRUE(p.chips().isEmpty());
    EXPECT_FALSE(p.toggle());
    EXPECT_TRUE(section.toggleButton()->isHidden());

    for (int i = 0; i < 8; ++i) excluded.add(QStringLiteral("org.example.App%1").arg(8 - i));
    EXPECT_EQ(p.chips().size(), 8);
    EXPECT_EQ(p.chips().first().bundleID, "org.example.App8") << "chips keep the order of adding";
    EXPECT_FALSE(p.toggle());
    excluded.add(QStringLiteral("org.example.App0"));
    EXPECT_EQ(p.chips().size(), 8);
    ASSERT_TRUE(p.toggle());
    EXPECT_EQ(p.toggle()->label, "Show All 9 Apps…");
    EXPECT_EQ(p.toggle()->symbol, "chevron.down");
    EXPECT_FALSE(section.toggleButton()->isHidden());
    EXPECT_EQ(section.toggleButton()->text(), "Show All 9 Apps…");
    section.toggleButton()->click();
    EXPECT_EQ(p.chips().size(), 9);
    EXPECT_EQ(p.toggle()->label, "Show Fewer");
    EXPECT_EQ(p.toggle()->symbol, "chevron.up");
    EXPECT_EQ(section.findChildren<QLabel*>("chipName").size(), 9);

    // Removing one so that 8 remain hides the button, whatever the switch says.
    // The chip goes after its own click is done, never from under it.
    QPointer<QToolButton> clicked = section.findChildren<QToolButton*>("chipRemove").first();
    clicked->click();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(section.findChildren<QLabel*>("chipName").size(), 8);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(clicked);
    EXPECT_EQ(excluded.bundleIDs().size(), 8);
    EXPECT_FALSE(p.toggle());
    EXPECT_TRUE(section.toggleButton()->isHidden());
    EXPECT_EQ(p.chips().size(), 8);
}

TEST_F(ExcludedAppsSectionViewTest, AnUninstalledAppShowsItsIdInTheSecondaryColour) {
    workspace.installed.insert(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));
    desktop.add(QStringLiteral("home"), QStringLiteral("org.gnome.TextEditor.desktop"), "Name=Text Editor\nExec=te\n");
    excluded.add(QStringLiteral("org.gnome.TextEditor"));
    excluded.add(QStringLiteral("com.example.Gone"));
    ExcludedAppsModel p(excluded, workspace);
    const auto chips = p.chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].name, "Text Editor");
    EXPECT_TRUE(chips[0].installed);
    EXPECT_EQ(chips[1].name, "com.example.Gone");
    EXPECT_FALSE(chips[1].installed);
    EXPECT_FALSE(chips[1].icon);
}

TEST_F(ExcludedAppsSectionViewTest, TheRunningAppsMenuAndBrowsingADesktopFile) {
    SettingsModel view({}, env());
    ExcludedAppsSectionView section(view, excluded, workspace);
    QMenu* menu = section.addMenuButton()->menu();
    Q_EMIT menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "No other apps running");
    EXPECT_FALSE(menu->actions().first()->isEnabled());

    workspace.running = {RunningApp{QStringLiteral("org.gnome.Calculator"), QStringLiteral("Calculator"), 7,
                                    QStringLiteral("gnome-calculator"), true}};
    Q_EMIT menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Calculator");
    menu->actions().first()->trigger();
    EXPECT_EQ(excluded.bundleIDs(), QStringList{"org.gnome.Calculator"});

    desktop.add(QStringLiteral("system"), QStringLiteral("org.keepassxc.KeePassXC.desktop"), "Name=KeePassXC\nExec=keepassxc\n");
    const QString file = desktop.root.filePath(QStringLiteral("system/applications/org.keepassxc.KeePassXC.desktop"));
    EXPECT_TRUE(section.model().addDesktopFile(file));
    EXPECT_TRUE(section.model().addDesktopFile(file));
    EXPECT_EQ(excluded.bundleIDs(), (QStringList{"org.gnome.Calculator", "org.keepassxc.KeePassXC"})) << "added once";
    desktop.write(QStringLiteral("system/applications/notes.desktop"), "just some text\n");
    EXPECT_FALSE(section.model().addDesktopFile(desktop.root.filePath(QStringLiteral("system/applications/notes.desktop"))));
    EXPECT_EQ(excluded.bundleIDs().size(), 2);
}

}  // namespace
