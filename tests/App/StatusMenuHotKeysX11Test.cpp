#include "App/AppCoordinator.h"
#include "History/HistoryWindowController.h"
#include "MenuBar/MenuBarModel.h"
#include "RealHotKeysFixture.h"
#include "support/TestTerminal.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <X11/Xlib.h>
#include <X11/keysym.h>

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

using Terminal = TestTerminal;

TEST(StatusMenuHotKeysX11Test, HistoryHotKeyOpensThePickerAndTheTrayIconIsUp) {
    RealHotKeysFixture f;
    AppCoordinator& app = f.startWithDesktop();
    ASSERT_TRUE(app.trayIcon());
    EXPECT_TRUE(spinUntil([&] { return app.trayIcon()->geometry().x() > 0; })) << "the tray host did not embed the icon";

    EXPECT_FALSE(app.hasHistoryWindow() && app.historyWindow().isVisible());
    pressKeys(QStringLiteral("ctrl+shift+v"));
    EXPECT_TRUE(spinUntil([&] { return app.hasHistoryWindow() && app.historyWindow().isVisible(); }));
}

TEST(StatusMenuHotKeysX11Test, InATerminalCtrlShiftVPastesAndThePickerStaysClosed) {
    RealHotKeysFixture f;
    Terminal term;
    ASSERT_TRUE(term.start()) << "xterm did not come up";
    // The test terminal pastes on Ctrl+Shift+V, as GNOME Terminal does; it stands for one.
    f.workspace.frontmost = RunningApp{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")};
    f.workspace.frontmost->windowClass = QStringLiteral("gnome-terminal");
    AppCoordinator& app = f.startWithDesktop(true);
    ASSERT_TRUE(term.focus());
    auto pickerShows = [&] { return app.hasHistoryWindow() && app.historyWindow().isVisible(); };

    // Our own paste into the terminal posts Ctrl+Shift+V: it reaches the terminal, not our hot key.
    ASSERT_TRUE(term.copy(QStringLiteral("posted by us")));
    ASSERT_TRUE(app.interceptor().synthesizePaste());
    EXPECT_TRUE(spinUntil([&] { return term.written() == QStringLiteral("posted by us"); }))
        << term.written().toStdString();

    // The user's own Ctrl+Shift+V in the terminal is the terminal's paste too.
    ASSERT_TRUE(term.copy(QStringLiteral("typed by the user")));
    pressKeys(QStringLiteral("ctrl+shift+v"));
    EXPECT_TRUE(spinUntil([&] { return term.written() == QStringLiteral("posted by ustyped by the user"); }))
        << term.written().toStdString();
    EXPECT_FALSE(pickerShows());

    // Over a window that is no terminal the same key opens the picker.
    QLineEdit edit;
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit, 5000));
    edit.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return edit.isActiveWindow(); }, 5000));
    f.workspace.frontmost = RunningApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
    f.workspace.frontmost->windowClass = QStringLiteral("gnome-text-editor");
    pressKeys(QStringLiteral("ctrl+shift+v"));
    EXPECT_TRUE(spinUntil(pickerShows));
}

TEST(StatusMenuHotKeysX11Test, ACombinationAnotherClientHoldsIsReportedTaken) {
    // Another client holds the capture hot key before Quillory starts.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_7), ControlMask | ShiftMask, DefaultRootWindow(other), 1,
             GrabModeAsync, GrabModeAsync);
    XSync(other, 0);
    RealHotKeysFixture f;
    AppCoordinator& app = f.startWithDesktop();
    app.menuBar().menuWillOpen();
    const MenuEntry* capture = app.menuBar().entry(MenuBarModel::Id::capture);
    ASSERT_TRUE(capture);
    EXPECT_FALSE(capture->shortcut);
    EXPECT_EQ(capture->toolTip, QStringLiteral("Ctrl+Shift+7 is taken by another program"));
    EXPECT_TRUE(capture->enabled);  // the row still captures when clicked
    app.menuBar().menuDidClose();
    XCloseDisplay(other);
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
    const auto rows = app.menuBar().entriesWithID(MenuBarModel::Id::clearOverride);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->title, "Show Popup in org.keepassxc.KeePassXC");  // not installed here: its id
    EXPECT_EQ(app.menuBar().entry(MenuBarModel::Id::excludeApp)->title, "Show Popup for KeePassXC Again");
    app.menuBar().menuDidClose();
}

}  // namespace
