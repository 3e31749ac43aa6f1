// Why phone sync stopped, as the user reads it: the status menu's row and the settings pane's
// warning, both following the sync manager from a folder that became a link back to a sound one.
#include "MenuBar/MenuBarModel.h"
#include "Settings/PhoneSyncSectionModel.h"
#include "Settings/SettingsFixture.h"
#include "Sync/PhoneSyncManager.h"
#include "support/FakeCloudFolder.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using settings_test::SettingsFixture;

namespace {

class PhoneSyncProblemTest : public ::testing::Test, protected SettingsFixture {
protected:
    void SetUp() override {
        defaults.set(QStringLiteral("phoneSyncEnabled"), true);
        menu.install();
        callbacks.phoneSyncProblem = [this] { return manager.problem(); };
        SettingsModel::Environment env = environment();
        env.cloudFolder = &cloud;
        view = std::make_unique<SettingsModel>(callbacks, env);
        QObject::connect(view.get(), &SettingsModel::phoneSyncChanged, [this] { manager.applyState(); });
        section = std::make_unique<PhoneSyncSectionModel>(*view, cloud);
        // What the coordinator does: the open pane is drawn again.
        QObject::connect(&manager, &PhoneSyncManager::problemChanged, [this] { Q_EMIT view->stateChanged(); });
    }
    const MenuEntry& menuRow() {
        menu.menuWillOpen();
        return *menu.entry(MenuBarModel::Id::phoneSyncProblem);
    }
    QString inbox() const { return dir.path() + QStringLiteral("/Quillory Sync/Send to Mac"); }

    FakeCloudFolder cloud{dir.path()};
    FakeWorkspace workspace;
    FakePasteboard pasteboard;
    // Nothing arrives in this test; a text that did would stay in the inbox.
    PhoneSyncManager manager{cloud, clock, defaults, workspace, [](const QString&) { return false; }};
    MenuBarModel menu{MenuBarModel::Environment{&excluded, history.get(), &workspace, &defaults, &clock, &pasteboard},
                      {}, {.phoneSyncProblem = [this] { return manager.problem(); }}};
    SettingsModel::Callbacks callbacks;
    std::unique_ptr<SettingsModel> view;
    std::unique_ptr<PhoneSyncSectionModel> section;
};

}  // namespace

TEST_F(PhoneSyncProblemTest, TheMenuAndThePaneSayWhySyncStoppedUntilTheFolderIsPutRight) {
    manager.applyState();
    ASSERT_TRUE(manager.isPolling());
    EXPECT_FALSE(menuRow().visible);
    EXPECT_FALSE(section->row(PhoneSyncSectionModel::kProblem));

    // A sync tool brings the inbox back as a link.
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir(inbox()).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, inbox()));
    QSignalSpy redrawn(section.get(), &SettingsSectionModel::changed);
    clock.advance(PhoneSyncManager::kPollSeconds);
    EXPECT_FALSE(manager.isPolling());
    EXPECT_EQ(redrawn.count(), 1);

    const QString reason = "Phone sync stopped because “~/Quillory Sync/Send to Mac” is a link to somewhere else.";
    const MenuEntry& row = menuRow();
    EXPECT_TRUE(row.visible);
    EXPECT_EQ(row.title, reason);
    const auto warning = section->row(PhoneSyncSectionModel::kProblem);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->text,
              reason + " Put a folder of your own there, then turn the switch off and on again.");
    EXPECT_EQ(warning->tone, SettingsRow::Tone::orange);
    EXPECT_TRUE(section->row(PhoneSyncSectionModel::kSync)->value.toBool()) << "the setting is the user's";

    // Still a link: switching off and on says it again.
    section->change(PhoneSyncSectionModel::kSync, false);
    EXPECT_FALSE(menuRow().visible) << "sync is off: nothing to explain";
    EXPECT_FALSE(section->row(PhoneSyncSectionModel::kProblem));
    section->change(PhoneSyncSectionModel::kSync, true);
    EXPECT_EQ(menuRow().title, reason);

    // Put right: the next switch-on runs, and both say nothing more.
    ASSERT_TRUE(QFile::remove(inbox()));
    section->change(PhoneSyncSectionModel::kSync, false);
    section->change(PhoneSyncSectionModel::kSync, true);
    EXPECT_TRUE(manager.isPolling());
    EXPECT_TRUE(QFileInfo(inbox()).isDir() && !QFileInfo(inbox()).isSymLink());
    EXPECT_FALSE(menuRow().visible);
    EXPECT_FALSE(section->row(PhoneSyncSectionModel::kProblem));
}
