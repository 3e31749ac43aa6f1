#include "App/QuilloryProcess.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ExcludedApps.h"
#include "MenuBar/MenuBarModel.h"
#include "Widgets/StatusMenuView.h"
#include "Platform/UserDefaults.h"
#include "support/FakePasteboard.h"
#include "support/FakeProvider.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lets the X server and the tray host answer; gives up after a few seconds.
bool spinUntil(const std::function<bool()>& condition, int limitMs = 8000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

QStringList titles(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions())
        if (!a->isSeparator() && a->isVisible()) out << a->text();
    return out;
}

class StatusMenuX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Options{.baseURL = dir.path(), .maxItems = 200}, clock, defaults, searchCaches);
        // The last failure is the one a test sets in `lastFailure`.
        controller = std::make_unique<MenuBarModel>(
            MenuBarModel::Environment{&apps, store.get(), &workspace, &defaults, &clock, &pasteboard},
            EngineList{FakeProvider::make("Ollama", {})},
            MenuBarModel::Questions{.lastFailure = [this] { return lastFailure; }});
        controller->install();
        view = std::make_unique<StatusMenuView>(*controller);
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    ManualClock clock;
    ExcludedApps apps{defaults};
    FakeWorkspace workspace;
    FakePasteboard pasteboard;
    std::unique_ptr<ClipboardHistoryStore> store;
    std::optional<QString> lastFailure;
    std::unique_ptr<MenuBarModel> controller;
    std::unique_ptr<StatusMenuView> view;
};

TEST_F(StatusMenuX11Test, TheIconSitsInTheTrayHost) {
    ASSERT_TRUE(spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "no tray host on this display (scripts/test-env.sh starts trayer)";
    view->show();
    // Embedded: the tray host has reparented the icon into its own window.
    EXPECT_TRUE(spinUntil([&] { return view->trayIcon().geometry().x() > 0; }))
        << view->trayIcon().geometry().x() << "," << view->trayIcon().geometry().y() << " "
        << view->trayIcon().geometry().width();
    const QRect geometry = view->trayIcon().geometry();
    EXPECT_TRUE(view->trayIcon().isVisible());
    EXPECT_GE(geometry.width(), 16);
    EXPECT_LE(geometry.width(), 64);
    // The tray host sits at the top right of the 1600-pixel-wide test screen.
    EXPECT_GT(geometry.x(), 1600 - 260);
    EXPECT_LT(geometry.y(), 40);

    // What the tray shows: the drawn icon, saved for a look. The tray host paints the embedded
    // icon on its own schedule, so look until it shows (or the deadline passes).
    QPixmap shot;
    int differing = 0;
    spinUntil([&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(0, geometry.x(), geometry.y(), geometry.width(),
                                                            geometry.height());
        const QImage image = shot.toImage();
        const QRgb corner = image.pixel(0, 0);
        differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) differing += image.pixel(x, y) != corner;
        return differing > 20;
    });
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("status-tray.png");
    ASSERT_TRUE(shot.save(path));
    EXPECT_GT(differing, 20) << "the tray cell looks empty";
}

TEST_F(StatusMenuX11Test, TheMenuIsRebuiltEachTimeItIsAboutToShow) {
    int shown = 0;
    QObject::connect(controller.get(), &MenuBarModel::historyRequested, [&] { ++shown; });
    workspace.frontmost = RunningApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 7,
                                     QStringLiteral("gnome-text-editor"), true};
    Q_EMIT view->menu().aboutToShow();
    EXPECT_EQ(titles(view->menu()),
              (QStringList{"Enabled", "Clipboard History", "Pause History Recording", "Triggers",
                           "Don't Show Popup for Text Editor", "Ollama: ready", "Revert Last Transformation",
                           "Capture Screenshot Region", "Start Dictation", "Settings…", "Check for Updates…",
                           "Show Welcome Tour", "Quit Quillory"}));
    ASSERT_TRUE(view->action(MenuBarModel::Id::enabled));
    EXPECT_TRUE(view->action(MenuBarModel::Id::enabled)->isChecked());
    EXPECT_EQ(view->action(MenuBarModel::Id::settings)->shortcut().toString(QKeySequence::NativeText), "Ctrl+,");
    ASSERT_TRUE(view->action(MenuBarModel::Id::actionsCopyShortcut, "cmd-c"));
    EXPECT_TRUE(view->action(MenuBarModel::Id::actionsCopyShortcut, "cmd-c")->isChecked());
    view->action(MenuBarModel::Id::history)->trigger();
    EXPECT_EQ(shown, 1);

    // A change since the last opening shows at the next.
    view->action(MenuBarModel::Id::excludeApp)->trigger();
    store->setPause(HistoryPause{std::nullopt});
    Q_EMIT view->menu().aboutToHide();
    Q_EMIT view->menu().aboutToShow();
    const QStringList second = titles(view->menu());
    EXPECT_TRUE(second.contains("History Paused"));
    EXPECT_TRUE(second.contains("Resume History Recording"));
    EXPECT_TRUE(second.contains("Show Popup for Text Editor Again"));
    EXPECT_TRUE(second.contains("Show Popup in Text Editor for Now"));
    EXPECT_EQ(view->trayIcon().toolTip(), "Quillory — history recording is paused");
}

TEST_F(StatusMenuX11Test, ALongLastErrorIsCutWithAnEllipsisAndKeptWholeInItsTooltip) {
    const QString failure = QStringLiteral(
        "No AI engine is available — Ollama: could not connect to the server at http://127.0.0.1:11434 "
        "(connection refused); Local Model: not downloaded");
    // The menu with a short failure: the row's margins are what it adds to its text.
    lastFailure = QStringLiteral("Local Model: timed out");
    view->menu().popup(QPoint(200, 200));
    ASSERT_TRUE(spinUntil([&] { return view->menu().isVisible(); }));
    const int usual = view->menu().width();
    const int margins = usual - view->menu().fontMetrics().horizontalAdvance(view->action(MenuBarModel::Id::lastError)->text());
    view->menu().hide();
    ASSERT_TRUE(spinUntil([&] { return !view->menu().isVisible(); }));

    lastFailure = failure;
    view->menu().popup(QPoint(200, 200));
    ASSERT_TRUE(spinUntil([&] { return view->menu().isVisible(); }));
    QAction* row = view->action(MenuBarModel::Id::lastError);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    EXPECT_TRUE(row->text().startsWith("Last error: No AI engine is available")) << row->text().toStdString();
    EXPECT_TRUE(row->text().endsWith(QChar(0x2026))) << row->text().toStdString();
    EXPECT_LE(view->menu().fontMetrics().horizontalAdvance(row->text()), StatusMenuView::maxTitleWidth(view->menu()));
    EXPECT_TRUE(row->toolTip().startsWith(failure)) << row->toolTip().toStdString();
    // The menu is as wide as its widest other row, or the cut row's limit and its margins.
    EXPECT_LE(view->menu().width(), std::max(usual, StatusMenuView::maxTitleWidth(view->menu()) + margins));
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("status-menu-long-error.png");
    EXPECT_TRUE(view->menu().grab().save(path));
    view->menu().hide();
}

}  // namespace

// The program loses activation just after its menu opened (the X server reports a closed
// window's lost focus a moment late, so a tray click right after Settings closed meets it), and
// Qt closes every open menu then: the menu is open on screen again after it.
TEST_F(StatusMenuX11Test, AMenuOpenWhenTheProgramLosesActivationIsShownAgain) {
    view->menu().popup(QPoint(200, 200));
    ASSERT_TRUE(spinUntil([&] { return view->menu().isVisible() && e2e::drawn(view->menu().geometry()); }));

    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &deactivate);
    EXPECT_TRUE(spinUntil([&] { return view->menu().isVisible() && e2e::drawn(view->menu().geometry()); }))
        << "the menu stayed closed";
    EXPECT_EQ(view->menu().pos(), QPoint(200, 200));
    EXPECT_TRUE(titles(view->menu()).contains(QStringLiteral("Settings…"))) << titles(view->menu()).join(" | ").toStdString();

    // A menu the user closed stays closed when the program loses activation later.
    view->menu().hide();
    testing_support::drainEvents();
    QCoreApplication::sendEvent(qApp, &deactivate);
    testing_support::drainEvents();
    EXPECT_FALSE(view->menu().isVisible());
}

// A click on the icon soon after the last one reaches the program as a double click: with the
// menu closed it opens the menu as a single click does.
TEST_F(StatusMenuX11Test, AClickCountedAsADoubleClickOpensTheClosedMenu) {
    Q_EMIT view->trayIcon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(spinUntil([&] { return view->menu().isVisible() && e2e::drawn(view->menu().geometry()); }))
        << "the menu did not open";
    EXPECT_TRUE(titles(view->menu()).contains(QStringLiteral("Settings…"))) << titles(view->menu()).join(" | ").toStdString();
    view->menu().hide();
}
