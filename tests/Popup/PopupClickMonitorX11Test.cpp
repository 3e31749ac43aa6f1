// The popup's click watch on a real X display, clicked through the server with xdotool.
#include "Popup/PopupClickMonitor.h"
#include "Platform/X11MouseClickWatch.h"
#include "Popup/OtherAppClicks.h"
#include "support/ClickPad.h"
#include "support/EventLoopUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

bool xdotool(const QStringList& args) { return xdotoolRuns(args); }

}  // namespace

// The next popup can show on the very turn a click reaches the last one's watch (the third
// press of a triple-click in a terminal: it reaches the word's popup as the line's copy shows
// the line's). That click was made before the new popup and does not close it; the next one does.
TEST(PopupClickMonitorX11Test, AClickTheLastPopupsWatchPassedOnDoesNotCloseTheNextPopup) {
    if (!xdotool({"getmouselocation"})) GTEST_SKIP() << "xdotool cannot reach the display";
    // The clicks land on a pad that stands for the popup's own window (so the in-app watch
    // leaves them alone) and that the other programs' watch is told is someone else's.
    ClickPad pad;
    ASSERT_TRUE(pad.isShown());
    auto clicks = std::make_shared<X11MouseClickWatch>();
    const auto otherPrograms = OtherAppClicks::watcher(clicks, [](QPoint) { return false; });
    int outside = 0;
    PopupClickMonitor monitor(otherPrograms, &pad, [&] { ++outside; });
    monitor.install();
    ASSERT_TRUE(testing_support::spinUntil([&] { return clicks->isRecording(); }));

    // Another part of the program sees the same click after the popup's watch and shows the
    // next popup on that turn.
    int seen = 0;
    auto nextPopup = clicks->watch([&](const MouseClick&) {
        if (++seen == 1) monitor.install();
    });
    ASSERT_TRUE(nextPopup);
    ASSERT_TRUE(xdotool({"mousemove", "123", "234", "click", "1"}));
    ASSERT_TRUE(testing_support::spinUntil([&] { return seen == 1; }));
    testing_support::drainEvents();  // the popup's watch reports a click on a later turn
    EXPECT_EQ(outside, 0) << "a click made before the popup showed closed it";

    ASSERT_TRUE(xdotool({"mousemove", "300", "200", "click", "1"}));
    ASSERT_TRUE(testing_support::spinUntil([&] { return outside >= 1; }));
    EXPECT_EQ(seen, 2);
    testing_support::drainEvents();
    EXPECT_EQ(outside, 1);
}
