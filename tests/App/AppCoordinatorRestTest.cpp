// The whole program at rest: after its start and its warm-ups, with the settings a user has
// after the tour, nothing waits on the clock, so nothing wakes the program while nobody uses it.
#include "CoordinatorFixture.h"

#include "Clipboard/HistorySearchWarmup.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(AppCoordinatorRestTest, AfterTheStartAndTheWarmUpsNoTimerIsPending) {
    CoordinatorFixture f;
    // Only what the tour leaves behind: every other setting has its default.
    f.defaults->remove(QStringLiteral("preferredEngine"));
    // A desktop that announces clipboard changes (XFixes), as the program's X11 layer finds it.
    f.pasteboard.announces = true;
    const int warmups = f.warmup->prewarmCount();
    AppCoordinator& c = f.started();
    QSignalSpy warmed(&c.searchWarmup(), &HistorySearchWarmup::warmed);
    f.clock.advance(3.1);
    testing_support::drainEvents();
    ASSERT_EQ(f.warmup->prewarmCount(), warmups + 1) << "the dictation warm-up ran";
    ASSERT_TRUE(c.searchWarmup().isWarm() || warmed.wait(10000)) << "the search warm-up ran";
    testing_support::drainEvents();
    EXPECT_EQ(f.clock.pendingTimers(), 0);
    // And it stays so: a minute later nothing has been scheduled again.
    f.clock.advance(60);
    testing_support::drainEvents();
    EXPECT_EQ(f.clock.pendingTimers(), 0);
}
