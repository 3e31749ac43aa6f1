#include "LocalModel/RowParallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// A pool made at start holds no threads until the model first runs on it.
TEST(RowParallel, WorkersStartWithTheFirstRangeAndEveryRowIsDoneOnce) {
    RowParallel pool(4);
    EXPECT_EQ(pool.threads(), 4);
    EXPECT_EQ(pool.startedWorkers(), 0);
    std::vector<std::atomic<int>> seen(1000);
    for (int round = 0; round < 3; ++round)
        pool.run(int64_t(seen.size()), 8, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i) ++seen[size_t(i)];
        });
    EXPECT_EQ(pool.startedWorkers(), 3);
    for (const auto& count : seen) EXPECT_EQ(count.load(), 3);

    // One thread, or a range too small to share: the caller does it all, and nothing starts.
    RowParallel alone(1);
    RowParallel small(4);
    int rows = 0;
    alone.run(100, 1, [&](int64_t begin, int64_t end) { rows += int(end - begin); });
    small.run(5, 8, [&](int64_t begin, int64_t end) { rows += int(end - begin); });
    EXPECT_EQ(rows, 105);
    EXPECT_EQ(alone.startedWorkers(), 0);
    EXPECT_EQ(small.startedWorkers(), 0);
}

// Two callers on their own threads share the pool one range at a time: every row of each of
// their ranges is done exactly once, by the range's own work, however the ranges follow.
TEST(RowParallel, CallersOnSeveralThreadsEachGetTheirOwnRowsOnce) {
    RowParallel pool(4);
    constexpr int kRounds = 300;
    constexpr int64_t kRows[2] = {997, 64};
    std::vector<std::atomic<int>> seen[2] = {std::vector<std::atomic<int>>(size_t(kRows[0])),
                                             std::vector<std::atomic<int>>(size_t(kRows[1]))};
    auto caller = [&](int which) {
        int64_t early = 0;
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<int64_t> done{0};
            pool.run(kRows[which], which == 0 ? 8 : 1, [&](int64_t begin, int64_t end) {
                for (int64_t i = begin; i < end; ++i) ++seen[which][size_t(i)];
                done += end - begin;
            });
            // run returns only once every piece of its range is done
            if (done.load() != kRows[which]) ++early;
        }
        EXPECT_EQ(early, 0) << "caller " << which;
    };
    std::thread other(caller, 1);
    caller(0);
    other.join();
    for (const auto& rows : seen)
        for (const auto& count : rows) EXPECT_EQ(count.load(), kRounds);
}

// A thread the system holds back does not hold up the rest of its share: the others take it.
// Here the first piece to start waits until every other row is done, which only happens when
// the other threads take the pieces that were that thread's to start with.
TEST(RowParallel, TheRestOfAHeldBackThreadsShareIsTakenByTheOthers) {
    RowParallel pool(4);
    constexpr int64_t kRows = 400;
    for (int round = 0; round < 50; ++round) {
        std::atomic<int64_t> done{0};
        std::atomic<bool> held{false};
        std::vector<std::atomic<int>> seen(static_cast<size_t>(kRows));
        pool.run(kRows, 1, [&](int64_t begin, int64_t end) {
            if (!held.exchange(true)) {
                for (int64_t now = done.load(); now != kRows - (end - begin); now = done.load()) done.wait(now);
            }
            for (int64_t i = begin; i < end; ++i) ++seen[size_t(i)];
            done.fetch_add(end - begin);
            done.notify_all();
        });
        for (const auto& count : seen) ASSERT_EQ(count.load(), 1);
    }
}

// Short and long ranges in turn: a worker late from a short range never takes rows of the long
// one that follows, so every row of every range is done once and nothing beyond its end.
TEST(RowParallel, AShortRangeThenALongOneShareNoRows) {
    RowParallel pool(4);
    constexpr int64_t kShort = 40, kLong = 400;
    std::vector<std::atomic<int>> seen(static_cast<size_t>(kLong));
    int64_t wrong = 0;
    for (int round = 0; round < 40000; ++round) {
        const int64_t count = round % 2 ? kLong : kShort;
        for (auto& s : seen) s.store(0, std::memory_order_relaxed);
        std::atomic<int64_t> outside{0};
        pool.run(count, 1, [&](int64_t begin, int64_t end) {
            if (end > count) ++outside;
            for (int64_t i = begin; i < std::min(end, count); ++i) ++seen[size_t(i)];
        });
        for (int64_t i = 0; i < count; ++i)
            if (seen[size_t(i)].load() != 1) ++wrong;
        wrong += outside.load();
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
