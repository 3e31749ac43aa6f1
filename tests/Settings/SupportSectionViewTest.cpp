// The General tab's support rows offscreen: the version text, the update note in place of an
// updater, and the switch that follows the updater.
#include "Settings/SettingsFixture.h"

#include "MenuBar/MenuBarModel.h"
#include "Settings/SupportSectionView.h"
#include "Base/AtomicFile.h"
#include "Platform/LinuxWorkspace.h"
#include "support/EventLoopUtil.h"
#include "support/FakeFileManager.h"
#include "support/FakeWorkspace.h"
#include "support/NoDesktopHandlers.h"
#include "support/ScreenshotPath.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QFile>
#include <QMessageBox>
#include <QVBoxLayout>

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
    DiagnosticsExport::Environment exportEnv = testing_support::diagnosticsPlaces(QDir(dir.path()));
    exportEnv.defaults = &defaults;
    exportEnv.archiveWriter = &zipWriter;
    exportEnv.workspace = &desktop;
    exportEnv.bundle = BundleInfo{QStringLiteral("2.1"), std::nullopt};
    SupportSectionView section(view, std::move(exportEnv));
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
    DiagnosticsExport::Environment exportEnv = testing_support::diagnosticsPlaces(QDir(dir.path()));
    exportEnv.defaults = &defaults;
    exportEnv.archiveWriter = &zipWriter;
    exportEnv.workspace = &workspace;
    SupportSectionView section(view, std::move(exportEnv));
    button(section, "Contact Us")->click();
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.first().first, QUrl("https://quillory.ai/contact"));
    EXPECT_TRUE(section.messageLabel()->isHidden());
    workspace.openFailure = QStringLiteral("No program opens web links");
    button(section, "Contact Us")->click();
    EXPECT_FALSE(section.messageLabel()->isHidden());
    EXPECT_EQ(section.messageLabel()->text(), "No program opens web links");
}

// "Email Diagnostics…" on a desktop with no mail program: the section says where the prepared
// files are, and they are there; a file manager on the session bus is asked to show them.
TEST_F(SupportSectionViewTest, WithNoMailProgramTheSectionNamesTheFolderThatHoldsThePreparedFiles) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "no session bus (run under scripts/test-env.sh)";
    NoDesktopHandlers nothingOpens;
    LinuxWorkspace desktopOfThisComputer;
    AtomicFile::write(dir.filePath(QStringLiteral("custom-actions.json")), "[]");
    SettingsModel view({}, environment());
    struct Case {
        const char* name;
        bool fileManager;
        const char* where;
    };
    for (const Case& c : {Case{"diagnostics-without-a-mail-program", false, "“%1”"},
                          Case{"diagnostics-without-a-mail-program-with-a-file-manager", true, "“%1”, the folder just opened"}}) {
        SCOPED_TRACE(c.name);
        FakeFileManager fileManager;
        if (c.fileManager) {
            ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
        }
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        DiagnosticsExport::Environment exportEnv = testing_support::diagnosticsPlaces(QDir(dir.path()));
        exportEnv.defaults = &defaults;
        exportEnv.archiveWriter = &zipWriter;
        exportEnv.workspace = &desktopOfThisComputer;
        exportEnv.reportFolder = folder;
        exportEnv.actionsPath = dir.filePath(QStringLiteral("custom-actions.json"));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* section = new SupportSectionView(view, exportEnv, &window);
        layout->addWidget(section);
        window.resize(640, 260);
        window.show();
        button(*section, "Email Diagnostics…")->click();
        QMessageBox* consent = nullptr;
        ASSERT_TRUE(testing_support::spinUntil([&] {
            return (consent = window.findChild<QMessageBox*>(QStringLiteral("diagnosticsConsent"))) != nullptr;
        }));
        for (QAbstractButton* b : consent->buttons())
            if (b->text() == "Continue") b->click();

        const QString sentence = QStringLiteral("No email program is set up to write to support@quillory.ai: the "
                                                "diagnostics files are in %1. Attach them to an email to that address "
                                                "from any mail program or webmail.")
                                     .arg(QString::fromUtf8(c.where).arg(folder));
        ASSERT_TRUE(testing_support::spinUntil([&] { return !section->messageLabel()->isHidden(); }, 30000))
            << "the section said nothing";
        EXPECT_EQ(section->messageLabel()->text(), sentence);
        const QString report = folder + QStringLiteral("/Quillory-diagnostics.txt");
        EXPECT_TRUE(QFile::exists(report));
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/custom-actions.json")));
        EXPECT_EQ(fileManager.shown, c.fileManager ? QStringList{QUrl::fromLocalFile(report).toString()} : QStringList());
        testing_support::drainEvents();
        EXPECT_TRUE(window.grab().save(testing_support::screenshotPath(QStringLiteral("opens"), QString::fromLatin1(c.name))));
        if (c.fileManager) {
            bus.unregisterService("org.freedesktop.FileManager1");
            bus.unregisterObject("/org/freedesktop/FileManager1");
        }
    }
}

}  // namespace
