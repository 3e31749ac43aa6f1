// The General tab's support rows offscreen: the version text, the update note in place of an
// updater, and the switch that follows the updater.
#include "Settings/SettingsFixture.h"

#include "MenuBar/MenuBarModel.h"
#include "Settings/SupportSectionView.h"
#include "support/FakeWorkspace.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

QPushButton* button(QWidget& w, const QString& text) {
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

class SupportSectionViewTest : public ::testing::Test, protected SettingsFixture {};

TEST_F(SupportSectionViewTest, VersionUpdateNoteAndTheSwitchThatFollowsTheUpdater) {
    int checks = 0;
    QList<bool> told;
    SettingsModel::Callbacks callbacks;
    callbacks.isAutoUpdateOn = [] { return false; };
    SettingsModel view(callbacks, environment());
    QObject::connect(&view, &SettingsModel::checkForUpdatesRequested, [&] { ++checks; });
    QObject::connect(&view, &SettingsModel::autoUpdateChanged, [&](bool on) { told << on; });
    SupportSectionView section(
        view, DiagnosticsExport::Environment{&defaults, &zipWriter, &desktop, BundleInfo{QStringLiteral("2.1"), std::nullopt}});
    EXPECT_EQ(section.versionLabel()->text(), "2.1 (build ?)");
    EXPECT_TRUE(section.versionLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(section.autoUpdateSwitch()->isEnabled());

    view.appeared();
    EXPECT_FALSE(section.autoUpdateSwitch()->isChecked());
    EXPECT_EQ(told, QList<bool>{false});

    EXPECT_TRUE(section.updateNote()->isHidden());
    ASSERT_TRUE(button(section, "Check for Updates…"));
    button(section, "Check for Updates…")->click();
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(section.updateNote()->isHidden());
    EXPECT_EQ(section.updateNote()->text(), MenuBarModel::updatesMessage);
    // Said once: the disabled switch carries it as its help text, not as a second caption.
    int saying = 0;
    for (const QLabel* l : section.findChildren<QLabel*>()) saying += l->text() == MenuBarModel::updatesMessage;
    EXPECT_EQ(saying, 1);
    EXPECT_EQ(section.autoUpdateSwitch()->toolTip(), MenuBarModel::updatesMessage);
    for (const char* text : {"Email Diagnostics…", "Save as ZIP…", "Contact Us"})
        EXPECT_TRUE(button(section, QString::fromUtf8(text))) << text;
    QStringList labels;
    for (const QLabel* l : section.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(SupportSectionView::kCaption.arg("support@quillory.ai")));
}

TEST_F(SupportSectionViewTest, ContactUsOpensTheContactPageOrSaysWhyNot) {
    FakeWorkspace workspace;
    SettingsModel::Environment env = environment();
    env.workspace = &workspace;
    SettingsModel view({}, env);
    SupportSectionView section(view, DiagnosticsExport::Environment{&defaults, &zipWriter, &workspace});
    button(section, "Contact Us")->click();
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.first().first, QUrl("https://quillory.ai/contact"));
    EXPECT_TRUE(section.messageLabel()->isHidden());
    workspace.openFailure = QStringLiteral("No program opens web links");
    button(section, "Contact Us")->click();
    EXPECT_FALSE(section.messageLabel()->isHidden());
    EXPECT_EQ(section.messageLabel()->text(), "No program opens web links");
}

}  // namespace
