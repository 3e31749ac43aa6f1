#include "Images/ImageWorker.h"

#include "Images/ImageSample.h"
#include "support/PngBytes.h"
#include "support/WaitFor.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// A burst of full-size decodes started at once runs on one thread that is not the caller's,
// one at a time and in the order started, each handing back its own result; a job that
// throws hands its exception to its caller and the next job still runs.
TEST(ImageWorker, RunsABurstOfDecodesOneAtATimeOnOneThreadInOrder) {
    ImageWorker worker;
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray png = testing_support::pngBytes(picture);
    std::mutex lock;
    std::vector<int> order;
    std::set<QThread*> threads;
    std::atomic<int> running{0}, most{0};
    std::vector<QCoro::Task<int>> jobs;
    for (int i = 0; i < 6; ++i) {
        jobs.push_back(worker.run([&, i] {
            const int now = ++running;
            most = std::max(most.load(), now);
            const QImage decoded = ImageSample::decode(png);
            {
                std::lock_guard hold(lock);
                order.push_back(i);
                threads.insert(QThread::currentThread());
            }
            --running;
            if (i == 2) throw std::runtime_error("unreadable");
            return decoded.width() + i;
        }));
    }
    for (int i = 0; i < 6; ++i) {
        if (i == 2) {
            EXPECT_THROW(testing_support::waitFor(std::move(jobs[size_t(i)])), std::runtime_error);
            continue;
        }
        EXPECT_EQ(testing_support::waitFor(std::move(jobs[size_t(i)])), 640 + i);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(most.load(), 1);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), QThread::currentThread());
}

}  // namespace
