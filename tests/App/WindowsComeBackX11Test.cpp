// Every window of the program comes back when the user asks for it again after the window
// manager (openbox here, which offers minimising on every window) minimised it: the picker by
// its hot key and by the paste shortcut, the manager, the tour and the settings window by their
// status-menu rows. Minimising goes through the window manager as its title-bar button does, the
// asking through the display's keyboard and mouse (the tray icon and its menu), and the verdict
// is the X server's and the window manager's: mapped, viewable, in the normal state, focused.
#include "App/AppCoordinator.h"
#include "History/HistoryManagerModel.h"
#include "History/HistoryManagerWindowController.h"
#include "History/HistoryWindowController.h"
#include "Onboarding/OnboardingModel.h"
#include "Onboarding/OnboardingWindow.h"
#include "Onboarding/OnboardingWindowController.h"
#include "RealHotKeysFixture.h"
#include "Settings/SettingsModel.h"
#include "Settings/SettingsWindowController.h"

#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using testing_support::spinUntil;

namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

void pressKeys(const QString& keys) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}); }

void clickAt(const QPoint& at) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

// Picks a row of the status menu with the mouse: a click on the tray icon opens the menu, a
// click on the row's title picks it. The row goes by any of its titles ("Settings…" reads
// "Close Settings" while the window counts as open).
bool pickMenuRow(AppCoordinator& app, const QStringList& titles) {
    QSystemTrayIcon* tray = app.trayIcon();
    if (!tray || !spinUntil([&] { return tray->geometry().x() > 0; })) return false;
    QMenu* menu = tray->contextMenu();
    // A click that leaves no menu open (right after a window of ours closed, Qt can close the
    // menu again as the application's activation changes late) is made again, as a user would.
    for (int click = 0; click < 3 && !menu->isVisible(); ++click) {
        clickAt(tray->geometry().center());
        spinUntil([&] { return menu->isVisible(); }, 3000);
    }
    if (!menu->isVisible()) return false;
    QAction* row = nullptr;
    for (QAction* action : menu->actions())
        if (titles.contains(action->text())) row = action;
    if (!row) {
        QStringList seen;
        for (QAction* action : menu->actions()) seen << action->text();
        ADD_FAILURE() << "no row " << titles.join('/').toStdString() << " among " << seen.join('|').toStdString();
        menu->hide();
        return false;
    }
    // The hand goes onto the row and clicks once it lights up: a menu may take a pointer that
    // jumped onto it for no move at all (Qt 6.8 does, until it has seen the pointer move), and a
    // click then closes it without picking the row. The hand then moves on a pixel, as a user's does.
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(row).center());
    int nudge = 0;
    const bool lit = spinUntil([&] {
        const QPoint to = at + QPoint(nudge++ % 2, 0);
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
        return spinUntil([&] { return menu->activeAction() == row; }, 300);
    }, 10000);
    if (!lit) {
        ADD_FAILURE() << "the row " << row->text().toStdString() << " never lit up under the pointer";
        menu->hide();
        return false;
    }
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    return spinUntil([&] { return !menu->isVisible(); });
}

// The window as the X server and the window manager see it.
struct XView {
    bool viewable = false;  // mapped, and its parents (the frame) too
    QString wmState;        // ICCCM WM_STATE: "Normal", "Iconic", or empty when withdrawn
};
XView xView(const QWidget& window) {
    const QString id = QString::number(window.winId());
    XView view;
    view.viewable = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).contains(QStringLiteral("Map State: IsViewable"));
    const QString state = run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_STATE")});
    if (state.contains(QStringLiteral("window state: Normal"))) view.wmState = QStringLiteral("Normal");
    if (state.contains(QStringLiteral("window state: Iconic"))) view.wmState = QStringLiteral("Iconic");
    return view;
}
bool onScreen(const QWidget& window) {
    const XView view = xView(window);
    return view.viewable && view.wmState == QStringLiteral("Normal") && !window.isMinimized();
}
// The window manager gave it the focus.
bool focused(const QWidget& window) {
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed() == QString::number(window.winId());
}

// Minimised by the window manager, as its title-bar button does (xdotool sends the ICCCM
// WM_CHANGE_STATE request), and Qt has heard of it.
// A request the window manager answers before an activation it had not answered yet is undone
// by that activation, as a user sees when a window they minimise comes straight back: then it
// is asked again, as the user would click again.
bool minimiseWithTheWindowManager(QWidget& window) {
    const auto minimised = [&] { return window.isMinimized() && xView(window).wmState == QStringLiteral("Iconic"); };
    for (int ask = 0; ask < 5 && !minimised(); ++ask) {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(window.winId())});
        spinUntil(minimised, 3000);
    }
    return minimised();
}

struct WindowsComeBack : ::testing::Test {
    RealHotKeysFixture f;
};

// One row per window: how the user asks for it, where it is found, what state it holds, and
// that the state is still there when it comes back.
struct Row {
    const char* name;
    std::function<void(AppCoordinator&)> ask;
    std::function<QWidget*(AppCoordinator&)> window;
    std::function<void(AppCoordinator&)> giveState;
    std::function<bool(AppCoordinator&)> hasState;
};

TEST_F(WindowsComeBack, EachWindowMinimisedByTheWindowManagerIsShownAgainWhenAskedTheUsersWay) {
    AppCoordinator& app = f.startWithDesktop();
    const std::vector<Row> rows{
        {"the history picker by its hot key", [](AppCoordinator&) { pressKeys(QStringLiteral("ctrl+shift+v")); },
         [](AppCoordinator& a) { return a.hasHistoryWindow() ? a.historyWindow().panel() : nullptr; },
         [](AppCoordinator&) {}, [](AppCoordinator& a) { return a.historyWindow().isVisible(); }},
        {"the history manager by its menu row",
         [](AppCoordinator& a) { ASSERT_TRUE(pickMenuRow(a, {QStringLiteral("Clipboard History")})); },
         [](AppCoordinator& a) { return a.historyManagerWindow().window(); },
         [](AppCoordinator& a) { a.historyManagerWindow().model()->setSearch(QStringLiteral("kept")); },
         [](AppCoordinator& a) { return a.historyManagerWindow().model()->search() == QStringLiteral("kept"); }},
        {"the welcome tour by its menu row",
         [](AppCoordinator& a) { ASSERT_TRUE(pickMenuRow(a, {QStringLiteral("Show Welcome Tour")})); },
         [](AppCoordinator& a) -> QWidget* { return a.onboardingWindow().window(); },
         [](AppCoordinator& a) {
             for (int i = 0; i < 4; ++i) a.onboardingWindow().window()->model().next();
         },
         [](AppCoordinator& a) { return a.onboardingWindow().window()->model().page() == 4; }},
        {"the settings window by its menu row",
         [](AppCoordinator& a) {
             ASSERT_TRUE(pickMenuRow(a, {QStringLiteral("Settings…"), QStringLiteral("Close Settings")}));
         },
         [](AppCoordinator& a) { return a.settingsWindow().window(); },
         [](AppCoordinator& a) { a.settingsWindow().model()->setSelectedTab(SettingsModel::SettingsTab::history); },
         [](AppCoordinator& a) {
             return a.settingsWindow().model()->selectedTab() == SettingsModel::SettingsTab::history;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.ask(app);
        ASSERT_TRUE(spinUntil([&] { return row.window(app) && onScreen(*row.window(app)); })) << "it never came up";
        QWidget* first = row.window(app);
        row.giveState(app);
        ASSERT_TRUE(minimiseWithTheWindowManager(*first));
        // Minimised, it counts as not shown.
        if (std::string(row.name).find("picker") != std::string::npos) EXPECT_FALSE(app.historyWindow().isVisible());

        row.ask(app);
        EXPECT_TRUE(spinUntil([&] { return onScreen(*first); })) << "still minimised or unmapped";
        EXPECT_EQ(row.window(app), first) << "a new window instead of the one the user had";
        EXPECT_TRUE(row.hasState(app)) << "it came back without its state";
        EXPECT_TRUE(spinUntil([&] { return focused(*first); })) << "it came back without the focus";
        // Closed, so that the next row's window is the only one.
        first->close();
        ASSERT_TRUE(spinUntil([&] { return !xView(*first).viewable; }));
    }
}

TEST_F(WindowsComeBack, TheIdlePasteWaitsForAPickerInFrontAndThePasteShortcutBringsItBack) {
    f.defaults->set(QStringLiteral("historyPasteShortcut"), QStringLiteral("cmd-v"));
    AppCoordinator& app = f.startWithDesktop(false, true);
    ASSERT_TRUE(spinUntil([&] { return f.x11Tap.isRunning(); })) << "the paste shortcut is not intercepted";

    pressKeys(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(spinUntil([&] { return app.hasHistoryWindow() && app.historyWindow().panel() &&
                                       onScreen(*app.historyWindow().panel()); }));
    QWidget* picker = app.historyWindow().panel();
    ASSERT_TRUE(app.historyWindow().isIdlePasteArmed());
    ASSERT_TRUE(minimiseWithTheWindowManager(*picker));

    // The idle paste's time passes behind the minimised picker: nothing is pasted.
    f.clock.advance(HistoryWindowController::kPasteIdleTimeout + 1);
    testing_support::drainEvents();
    EXPECT_TRUE(f.synthesizer.posted.isEmpty()) << "the idle paste fired behind a minimised picker";
    EXPECT_FALSE(app.historyWindow().isIdlePasteArmed());

    // The paste shortcut asks for the picker again: it comes back in front, and pastes when left alone.
    pressKeys(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(spinUntil([&] { return onScreen(*picker); })) << "the paste shortcut did not bring the picker back";
    EXPECT_TRUE(spinUntil([&] { return focused(*picker); })) << "it came back without the focus";
    EXPECT_TRUE(f.synthesizer.posted.isEmpty()) << "the paste shortcut pasted instead of showing the picker";
    EXPECT_TRUE(app.historyWindow().isIdlePasteArmed());
    f.clock.advance(HistoryWindowController::kPasteIdleTimeout + 0.1);
    EXPECT_TRUE(spinUntil([&] { return f.synthesizer.posted.size() == 1; })) << "the shown picker did not paste";
    EXPECT_TRUE(spinUntil([&] { return !xView(*picker).viewable; })) << "the picker stayed after its paste";
}

}  // namespace
