#include "LocalModel/RowParallel.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
