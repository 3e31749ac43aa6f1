#include "Providers/ModelDownloadCoordinator.h"

#include "support/EventLoopUtil.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace {

using testing_support::advanceInSteps;
using testing_support::drainEvents;

// An operation that runs until its gate clock is advanced, then records that it ended.
struct GatedRun {
    ManualClock gate;
    bool ended = false;
    ModelDownloadCoordinator::Token token;

    ModelDownloadCoordinator::Operation operation() {
        return [this](ModelDownloadCoordinator::Token t) -> QCoro::Task<> {
            token = t;
            co_await gate.sleep(1.0);
            ended = true;
        };
    }
    void end() {
        gate.advance(1.0);
        drainEvents();
    }
};

struct CoordinatorTest : ::testing::Test {
    ManualClock clock;
    ModelDownloadCoordinator coordinator{clock};
    int ticks = 0;
    ModelDownloadCoordinator::Tick tick() {
        return [this]() -> QCoro::Task<> {
            ++ticks;
            co_return;
        };
    }
};

TEST_F(CoordinatorTest, OneRunAtATimeAndCancelWhileIdleChangesNothing) {
    coordinator.cancel();
    EXPECT_EQ(coordinator.generation(), 0);

    GatedRun a, b;
    EXPECT_TRUE(coordinator.start(a.operation()));
    EXPECT_EQ(coordinator.generation(), 1);
    EXPECT_EQ(a.token.value, 1);
    EXPECT_TRUE(coordinator.isRunning());
    coordinator.poll(1.0, a.token, tick());

    EXPECT_FALSE(coordinator.start(b.operation()));
    EXPECT_EQ(coordinator.generation(), 1);
    EXPECT_TRUE(coordinator.isPolling());
    EXPECT_EQ(b.token.value, 0) << "the refused operation never ran";

    a.end();
    EXPECT_TRUE(a.ended);
    EXPECT_FALSE(coordinator.isRunning());
    EXPECT_FALSE(coordinator.isPolling());
    coordinator.cancel();
    EXPECT_EQ(coordinator.generation(), 1);
}

TEST_F(CoordinatorTest, PollerTicksOneIntervalAfterStartAndStopsWithTheRun) {
    GatedRun a;
    coordinator.start(a.operation());
    coordinator.poll(1.0, a.token, tick());
    advanceInSteps(clock, 0.999);
    EXPECT_EQ(ticks, 0) << "no tick before the first interval";
    advanceInSteps(clock, 0.001);
    EXPECT_EQ(ticks, 1);
    advanceInSteps(clock, 2.0);
    EXPECT_EQ(ticks, 3);

    a.end();
    advanceInSteps(clock, 5.0);
    EXPECT_EQ(ticks, 3) << "the poller ends when the operation returns";
}

TEST_F(CoordinatorTest, SecondPollReplacesTheFirstAndStaleTokensAreIgnored) {
    GatedRun a;
    coordinator.start(a.operation());
    coordinator.poll(1.0, a.token, tick());
    coordinator.poll(1.0, a.token, tick());
    advanceInSteps(clock, 1.0);
    EXPECT_EQ(ticks, 1) << "exactly one poller";

    ModelDownloadCoordinator::Token stale{a.token.value - 1, CancellationToken()};
    int staleTicks = 0;
    coordinator.poll(1.0, stale, [&]() -> QCoro::Task<> {
        ++staleTicks;
        co_return;
    });
    advanceInSteps(clock, 3.0);
    EXPECT_EQ(staleTicks, 0);
    EXPECT_EQ(ticks, 4) << "the current poller was left alone";
    a.end();
}

TEST_F(CoordinatorTest, CancelledRunEndingLateLeavesTheNewRunInPlace) {
    GatedRun a, b;
    coordinator.start(a.operation());
    coordinator.poll(1.0, a.token, tick());
    coordinator.cancel();
    EXPECT_EQ(coordinator.generation(), 2);
    EXPECT_FALSE(coordinator.isRunning());
    EXPECT_TRUE(a.token.cancellation.isCancelled()) << "the run learns of the cancel where it awaits";
    advanceInSteps(clock, 3.0);
    EXPECT_EQ(ticks, 0) << "the cancelled run's poller is stopped";

    ASSERT_TRUE(coordinator.start(b.operation()));
    EXPECT_EQ(b.token.value, 3);
    coordinator.poll(1.0, b.token, tick());

    // A's operation returns only now: its stale finish must not clear B.
    a.end();
    EXPECT_TRUE(a.ended);
    EXPECT_NE(a.token.value, coordinator.generation());
    EXPECT_TRUE(coordinator.isRunning());
    EXPECT_TRUE(coordinator.isPolling());
    advanceInSteps(clock, 1.0);
    EXPECT_EQ(ticks, 1);
    b.end();
    EXPECT_FALSE(coordinator.isRunning());
}

TEST_F(CoordinatorTest, PollWhileIdleStartsNothing) {
    coordinator.poll(1.0, ModelDownloadCoordinator::Token{0, CancellationToken()}, tick());
    EXPECT_FALSE(coordinator.isPolling());
    advanceInSteps(clock, 5.0);
    EXPECT_EQ(ticks, 0);
}

}  // namespace
