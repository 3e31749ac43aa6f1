#include "Base/CancellationToken.h"
#include "Base/SnapshotStream.h"
#include "Base/TaskSlot.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

TEST(ManualClock, FiresDueTimersInOrderAndHonoursCancel) {
    ManualClock clock;
    QStringList fired;
    auto a = clock.schedule(2.0, [&] { fired << QStringLiteral("a"); });
    auto b = clock.schedule(1.0, [&] { fired << QStringLiteral("b"); });
    auto c = clock.schedule(1.5, [&] { fired << QStringLiteral("c"); });
    c->cancel();
    auto r = clock.repeating(0.2, [&] { fired << QStringLiteral("r"); });
    clock.advance(0.5);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("r"), QStringLiteral("r")}));
    r.reset();
    clock.advance(2.0);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("r"), QStringLiteral("r"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(TaskSlot, StartingANewTaskCancelsThePreviousOne) {
    TaskSlot slot;
    const CancellationToken first = slot.start();
    int cancels = 0;
    auto sub = first.onCancel([&] { ++cancels; });
    const CancellationToken second = slot.start();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    EXPECT_EQ(cancels, 1);
    slot.finished(second);
    slot.cancel();
    EXPECT_FALSE(second.isCancelled());  // a finished task is no longer the slot's to cancel
}

TEST(CancellationToken, LateSubscriberRunsAtOnceAndDroppedSubscriptionNever) {
    CancellationToken t;
    int n = 0;
    { auto dropped = t.onCancel([&] { n += 10; }); }
    t.cancel();
    auto late = t.onCancel([&] { ++n; });
    EXPECT_EQ(n, 1);
}

namespace {
SnapshotStream counting(int upTo, bool failAtEnd, int* produced) {
    QString soFar;
    for (int i = 0; i < upTo; ++i) {
        soFar += QString::number(i);
        ++*produced;
        co_yield soFar;
    }
    if (failAtEnd) throw std::runtime_error("engine failed");
}

QCoro::Task<QStringList> consume(SnapshotStream stream, int stopAfter) {
    QStringList seen;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        seen << *it;
        if (seen.size() == stopAfter) break;  // leaving the loop drops the producer
        co_await ++it;
    }
    co_return seen;
}
}  // namespace

TEST(SnapshotStream, SnapshotsAreWholeOutputSoFarAndErrorsReachTheConsumer) {
    int produced = 0;
    const QStringList all = testing_support::waitFor(consume(counting(3, false, &produced), 99));
    EXPECT_EQ(all, (QStringList{QStringLiteral("0"), QStringLiteral("01"), QStringLiteral("012")}));

    produced = 0;
    EXPECT_THROW(testing_support::waitFor(consume(counting(2, true, &produced), 99)), std::runtime_error);

    produced = 0;
    const QStringList early = testing_support::waitFor(consume(counting(100, false, &produced), 2));
    EXPECT_EQ(early.size(), 2);
    EXPECT_EQ(produced, 2);  // the producer did no work past what the consumer took
}
