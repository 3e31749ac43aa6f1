// The click watch on a real X display, clicked the way a user would: xdotool moves the
// pointer and presses buttons through the server.
#include "Platform/X11MouseClickWatch.h"
#include "Popup/KeylessPanel.h"
#include "Popup/OtherAppClicks.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"
#include "support/EventLoopUtil.h"
#include "support/ManualClock.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Recorder {
    QList<MouseClick> clicks;
    MouseClickWatch::Handler handler() {
        return [this](const MouseClick& c) { clicks.append(c); };
    }
};

// Lets what is already queued arrive (a click that would come is there well within this).
void settle() { testing_support::spinUntil([] { return false; }, 150); }

}  // namespace

TEST(MouseClickWatchX11Test, ReportsClicksOnlyWhileWatched) {
    if (!xdotool({"getmouselocation"})) GTEST_SKIP() << "xdotool cannot reach the display";
    // The clicks land on a window of ours: on the bare desktop the window manager would take a
    // wheel turn as a desktop switch and a right click as its menu, and keep them for later tests.
    QWidget pad;
    pad.setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    pad.setGeometry(0, 0, 640, 480);
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    X11MouseClickWatch clicks;
    ASSERT_TRUE(clicks.isAvailable());
    // A second watcher sees every click throughout: once it has one, the other would have too.
    X11MouseClickWatch witnessClicks;
    Recorder witness;
    auto witnessWatch = witnessClicks.watch(witness.handler());
    ASSERT_TRUE(witnessWatch);
    ASSERT_TRUE(testing_support::spinUntil([&] { return witnessClicks.isRecording(); }));

    Recorder seen;
    {
        auto watch = clicks.watch(seen.handler());
        ASSERT_TRUE(watch);
        ASSERT_TRUE(testing_support::spinUntil([&] { return clicks.isRecording(); }));
        ASSERT_TRUE(xdotool({"mousemove", "123", "234", "click", "1"}));
        ASSERT_TRUE(testing_support::spinUntil([&] { return witness.clicks.size() == 1; }));
        ASSERT_TRUE(testing_support::spinUntil([&] { return !seen.clicks.isEmpty(); }));
        settle();
        ASSERT_EQ(seen.clicks.size(), 1);
        EXPECT_EQ(seen.clicks[0].button, Qt::LeftButton);
        EXPECT_EQ(seen.clicks[0].rootPosition, QPoint(123, 234));

        // A wheel turn is no click; a right click is one.
        ASSERT_TRUE(xdotool({"mousemove", "50", "60", "click", "4", "click", "3"}));
        ASSERT_TRUE(testing_support::spinUntil([&] { return seen.clicks.size() >= 2; }));
        settle();
        ASSERT_EQ(seen.clicks.size(), 2);
        EXPECT_EQ(seen.clicks[1].button, Qt::RightButton);
        EXPECT_EQ(seen.clicks[1].rootPosition, QPoint(50, 60));
    }
    EXPECT_FALSE(clicks.isRecording());  // nothing is watched without a watch

    const qsizetype witnessed = witness.clicks.size();
    ASSERT_TRUE(xdotool({"mousemove", "300", "200", "click", "1"}));
    ASSERT_TRUE(testing_support::spinUntil([&] { return witness.clicks.size() == witnessed + 1; }));
    settle();
    EXPECT_EQ(seen.clicks.size(), 2);
}

TEST(MouseClickWatchX11Test, PopupClosesOnAClickElsewhereNotOnItself) {
    if (!xdotool({"getmouselocation"})) GTEST_SKIP() << "xdotool cannot reach the display";
    ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));

    X11MouseClickWatch witnessClicks;
    Recorder witness;
    auto witnessWatch = witnessClicks.watch(witness.handler());
    ASSERT_TRUE(testing_support::spinUntil([&] { return witnessClicks.isRecording(); }));

    auto clicks = std::make_shared<X11MouseClickWatch>();
    ManualClock clock;
    UserDefaults defaults;
    auto keyless = std::make_unique<KeylessPanel>();
    QWidget* window = keyless->widget();
    PopupPanelController::Environment env;
    env.clock = &clock;
    env.defaults = &defaults;
    env.panel = std::move(keyless);
    env.panelWindow = window;
    env.watchOtherAppClicks = OtherAppClicks::watcher(clicks);
    PopupPanelController controller(std::move(env));
    int dismissed = 0;
    controller.onDismissed = [&] { ++dismissed; };

    CopyEvent event;
    event.text = QStringLiteral("copied words");
    controller.show(event);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(testing_support::spinUntil([&] { return clicks->isRecording(); }));

    const QPoint inside = window->geometry().center();
    EXPECT_TRUE(OtherAppClicks::isOwnWindowAt(inside));
    EXPECT_FALSE(OtherAppClicks::isOwnWindowAt(window->geometry().topLeft() - QPoint(100, 100)));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(inside.x()), QString::number(inside.y()), "click", "1"}));
    ASSERT_TRUE(testing_support::spinUntil([&] { return witness.clicks.size() == 1; }));
    settle();
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(clicks->isRecording());

    const QPoint elsewhere = window->geometry().topLeft() - QPoint(100, 100);
    ASSERT_TRUE(xdotool({"mousemove", QString::number(elsewhere.x()), QString::number(elsewhere.y()), "click", "1"}));
    ASSERT_TRUE(testing_support::spinUntil([&] { return dismissed == 1; }));
    EXPECT_FALSE(clicks->isRecording());  // the watch ends with the popup
    settle();
    EXPECT_EQ(dismissed, 1);
}
