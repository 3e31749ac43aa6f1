// The click watch on a real X display, clicked the way a user would: xdotool moves the
// pointer and presses buttons through the server.
#include "Platform/X11MouseClickWatch.h"
#include "Actions/ActionRegistry.h"
#include "Popup/KeylessPanel.h"
#include "Popup/OtherAppClicks.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"
#include "support/ClickPad.h"
#include "support/EventLoopUtil.h"
#include "support/ManualClock.h"
#include "support/PopupDoubles.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

bool xdotool(const QStringList& args) { return xdotoolRuns(args); }

struct Recorder {
    QList<MouseClick> clicks;
    MouseClickWatch::Handler handler() {
        return [this](const MouseClick& c) { clicks.append(c); };
    }
};

// A watch on `clicks` into the recorder, once the server records for it; null if it never does.
std::unique_ptr<MouseClickWatch::Watch> recordingWatch(X11MouseClickWatch& clicks, Recorder& into) {
    auto watch = clicks.watch(into.handler());
    if (!watch || !testing_support::spinUntil([&] { return clicks.isRecording(); })) return nullptr;
    return watch;
}

// A middle click at the pad's corner that every recorder gets: a watcher reports clicks in the
// order they came, so once it has this one it has reported every click before it. The
// sentinel is then taken off each record.
bool sentinelClick(std::initializer_list<Recorder*> recorders) {
    std::vector<qsizetype> before;
    for (Recorder* r : recorders) before.push_back(r->clicks.size());
    if (!xdotool({"mousemove", "600", "450", "click", "2"})) return false;
    for (size_t i = 0; i < recorders.size(); ++i) {
        Recorder* r = recorders.begin()[i];
        const bool came = testing_support::spinUntil([&] {
            return r->clicks.size() > before[i] && r->clicks.last().button == Qt::MiddleButton &&
                   r->clicks.last().rootPosition == QPoint(600, 450);
        });
        if (!came) return false;
        r->clicks.removeLast();
    }
    return true;
}

}  // namespace

TEST(MouseClickWatchX11Test, ReportsClicksOnlyWhileWatched) {
    if (!xdotool({"getmouselocation"})) GTEST_SKIP() << "xdotool cannot reach the display";
    ClickPad pad;
    ASSERT_TRUE(pad.isShown());
    X11MouseClickWatch clicks;
    ASSERT_TRUE(clicks.isAvailable());
    // A second watcher sees every click throughout: once it has one, the other would have too.
    X11MouseClickWatch witnessClicks;
    Recorder witness;
    auto witnessWatch = recordingWatch(witnessClicks, witness);
    ASSERT_TRUE(witnessWatch);

    Recorder seen;
    {
        auto watch = clicks.watch(seen.handler());
        ASSERT_TRUE(watch);
        ASSERT_TRUE(testing_support::spinUntil([&] { return clicks.isRecording(); }));
        ASSERT_TRUE(xdotool({"mousemove", "123", "234", "click", "1"}));
        ASSERT_TRUE(testing_support::spinUntil([&] { return witness.clicks.size() == 1; }));
        ASSERT_TRUE(testing_support::spinUntil([&] { return !seen.clicks.isEmpty(); }));
        ASSERT_TRUE(sentinelClick({&seen, &witness}));
        ASSERT_EQ(seen.clicks.size(), 1);
        EXPECT_EQ(seen.clicks[0].button, Qt::LeftButton);
        EXPECT_EQ(seen.clicks[0].rootPosition, QPoint(123, 234));

        // A wheel turn is no click; a right click is one.
        ASSERT_TRUE(xdotool({"mousemove", "50", "60", "click", "4", "click", "3"}));
        ASSERT_TRUE(testing_support::spinUntil([&] { return seen.clicks.size() >= 2; }));
        ASSERT_TRUE(sentinelClick({&seen, &witness}));
        ASSERT_EQ(seen.clicks.size(), 2);
        EXPECT_EQ(seen.clicks[1].button, Qt::RightButton);
        EXPECT_EQ(seen.clicks[1].rootPosition, QPoint(50, 60));
    }
    EXPECT_FALSE(clicks.isRecording());  // nothing is watched without a watch

    const qsizetype witnessed = witness.clicks.size();
    ASSERT_TRUE(xdotool({"mousemove", "300", "200", "click", "1"}));
    ASSERT_TRUE(testing_support::spinUntil([&] { return witness.clicks.size() == witnessed + 1; }));
    testing_support::drainEvents();  // without a watch nothing records: what is queued is all
    EXPECT_EQ(seen.clicks.size(), 2);
}

TEST(MouseClickWatchX11Test, PopupClosesOnAClickElsewhereNotOnItself) {
    if (!xdotool({"getmouselocation"})) GTEST_SKIP() << "xdotool cannot reach the display";
    ASSERT_TRUE(xdotool({"mousemove", "400", "300"}));

    auto clicks = std::make_shared<X11MouseClickWatch>();
    ManualClock clock;
    UserDefaults defaults;
    QWidget* window = nullptr;
    PopupPanelController::Environment env = popupOnTheDisplay(clock, defaults, window);
    env.watchOtherAppClicks = OtherAppClicks::watcher(clicks, OtherAppClicks::isOwnWindowAt);
    PopupPanelController controller(std::move(env));
    int dismissed = 0;
    QObject::connect(&controller, &PopupPanelController::dismissed, [&] { ++dismissed; });

    CopyEvent event;
    event.text = QStringLiteral("copied words");
    controller.show(event);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(testing_support::spinUntil([&] { return clicks->isRecording(); }));

    const QPoint inside = window->geometry().center();
    EXPECT_TRUE(OtherAppClicks::isOwnWindowAt(inside));
    EXPECT_FALSE(OtherAppClicks::isOwnWindowAt(window->geometry().topLeft() - QPoint(100, 100)));
    {
        // Another watch on the popup's watcher: its clicks reach every watch of it together.
        Recorder alongside;
        auto alongsideWatch = clicks->watch(alongside.handler());
        ASSERT_TRUE(xdotool({"mousemove", QString::number(inside.x()), QString::number(inside.y()), "click", "1"}));
        ASSERT_TRUE(testing_support::spinUntil([&] { return alongside.clicks.size() == 1; }));
        testing_support::drainEvents();
    }
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(clicks->isRecording());

    const QPoint elsewhere = window->geometry().topLeft() - QPoint(100, 100);
    ASSERT_TRUE(xdotool({"mousemove", QString::number(elsewhere.x()), QString::number(elsewhere.y()), "click", "1"}));
    ASSERT_TRUE(testing_support::spinUntil([&] { return dismissed == 1; }));
    EXPECT_FALSE(clicks->isRecording());  // the watch ends with the popup
    testing_support::drainEvents();  // no watch records any more: what is queued is all
    EXPECT_EQ(dismissed, 1);
}

// A press the server took before a watch began but that reaches us only after it (the
// recording's connection lags, and this thread runs no events meanwhile) is not that watch's:
// the watch held already gets it, the new one only the clicks made after it began.
TEST(MouseClickWatchX11Test, APressMadeBeforeAWatchBeganIsNotItsClickThoughItArrivesAfter) {
    if (!xdotool({"getmouselocation"})) GTEST_SKIP() << "xdotool cannot reach the display";
    ClickPad pad;
    ASSERT_TRUE(pad.isShown());
    X11MouseClickWatch clicks;
    Recorder held;
    auto heldWatch = recordingWatch(clicks, held);
    ASSERT_TRUE(heldWatch);

    // xdotool has ended once the server took the press; its report is still to be handed on.
    ASSERT_TRUE(xdotool({"mousemove", "123", "234", "click", "1"}));
    Recorder late;
    auto lateWatch = clicks.watch(late.handler());
    ASSERT_TRUE(lateWatch);
    ASSERT_TRUE(testing_support::spinUntil([&] { return held.clicks.size() == 1; }));
    EXPECT_EQ(held.clicks[0].rootPosition, QPoint(123, 234));
    EXPECT_TRUE(late.clicks.isEmpty()) << "the press made before the watch began reached it";

    // Clicks made after it began are its own.
    ASSERT_TRUE(sentinelClick({&held, &late}));
    ASSERT_TRUE(xdotool({"mousemove", "50", "60", "click", "3"}));
    ASSERT_TRUE(testing_support::spinUntil([&] { return late.clicks.size() == 1; }));
    ASSERT_TRUE(sentinelClick({&held, &late}));
    EXPECT_EQ(late.clicks.size(), 1);
    EXPECT_EQ(late.clicks[0].button, Qt::RightButton);
    EXPECT_EQ(held.clicks.size(), 2);
}
