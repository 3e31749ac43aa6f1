#include "App/AppCoordinator.h"
#include "History/HistoryWindowController.h"
#include "MenuBar/MenuBarController.h"
#include "Platform/X11GlobalHotKeys.h"
#include "CoordinatorFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

bool spinUntil(const std::function<bool()>& condition, int limitMs = 8000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

// Presses a combination on the test display as the user would.
void pressKeys(const QString& keys) {
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

// The coordinator with the desktop's real hot keys and tray, over the fixture's other doubles.
struct RealHotKeysFixture : CoordinatorFixture {
    X11GlobalHotKeys x11HotKeys;
    AppCoordinator& startWithDesktop() {
        AppCoordinator::Environment env = environment();
        env.globalHotKeys = &x11HotKeys;
        env.trayIcon = true;
        coordinator = std::make_unique<AppCoordinator>(std::move(env));
        coordinator->start();
        testing_support::drainEvents();
        return *coordinator;
    }
};

TEST(StatusMenuHotKeysX11Test, HistoryHotKeyOpensThePickerAndTheTrayIconIsUp) {
    RealHotKeysFixture f;
    AppCoordinator& app = f.startWithDesktop();
    ASSERT_TRUE(app.trayIcon());
    EXPECT_TRUE(spinUntil([&] { return app.trayIcon()->geometry().x() > 0; })) << "the tray host did not embed the icon";

    EXPECT_FALSE(app.hasHistoryWindow() && app.historyWindow().isVisible());
    pressKeys(QStringLiteral("ctrl+shift+v"));
    EXPECT_TRUE(spinUntil([&] { return app.hasHistoryWindow() && app.historyWindow().isVisible(); }));
}

TEST(StatusMenuHotKeysX11Test, OverrideHotKeyLiftsTheExclusionAndTheMenuShowsIt) {
    RealHotKeysFixture f;
    f.excluded->add(QStringLiteral("org.keepassxc.KeePassXC"));
    f.workspace.frontmost = RunningApp{QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC")};
    AppCoordinator& app = f.startWithDesktop();

    EXPECT_FALSE(app.menuBar().iconState().badged);
    pressKeys(QStringLiteral("alt+shift+e"));
    ASSERT_TRUE(spinUntil([&] { return f.excluded->activeOverrides().contains("org.keepassxc.KeePassXC"); }));
    const auto* notice = app.popup().model().phase().as<PopupPhase::Failed>();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, "Quillory on in KeePassXC — until you turn it off or quit.");

    // The tray follows at once: the badge, and the override listed in the menu.
    EXPECT_TRUE(app.menuBar().iconState().badged);
    app.menuBar().menuWillOpen();
    const auto rows = app.menuBar().entriesWithID(MenuBarController::Id::clearOverride);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->title, "Show Popup in org.keepassxc.KeePassXC");  // not installed here: its id
    EXPECT_EQ(app.menuBar().entry(MenuBarController::Id::excludeApp)->title, "Show Popup for KeePassXC Again");
    app.menuBar().menuDidClose();
}

}  // namespace
