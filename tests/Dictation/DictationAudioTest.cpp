#include "Dictation/DictationAudioPipeline.h"
#include "Dictation/DictationBufferRing.h"
#include "Dictation/DictationFeedContext.h"
#include "support/EventLoopUtil.h"
#include "support/FakeAudioInput.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>



TEST(DictationBufferRing, KeepsTheNewestWithinItsCapacity) {
    struct Case {
        const char* name;
        std::vector<qint64> appended;
        std::vector<int> kept;  // indexes of the kept elements
        qint64 frames, dropped;
    };
    const std::vector<Case> cases{
        {"three of four into ten", {4, 4, 4}, {1, 2}, 8, 4},
        {"one larger than the ring", {15}, {0}, 15, 0},
        {"a large one pushes out the rest", {3, 3, 12}, {2}, 12, 6},
        {"negative counts as nothing", {-5, 10}, {0, 1}, 10, 0},
        {"exactly full", {5, 5}, {0, 1}, 10, 0},
    };
    for (const Case& c : cases) {
        DictationBufferRing<int> ring(10);
        for (size_t i = 0; i < c.appended.size(); ++i) ring.append(int(i), c.appended[i]);
        EXPECT_EQ(ring.frameCount(), c.frames) << c.name;
        EXPECT_EQ(ring.droppedFrames(), c.dropped) << c.name;
        EXPECT_EQ(ring.drain(), c.kept) << c.name;
    }
}

TEST(DictationBufferRing, DrainsEmptyAndKeepsTheDroppedCount) {
    DictationBufferRing<int> ring(10);
    EXPECT_TRUE(ring.drain().empty());
    ring.append(1, 8);
    ring.append(2, 8);
    EXPECT_EQ(ring.drain(), std::vector<int>{2});
    EXPECT_EQ(ring.frameCount(), 0);
    EXPECT_EQ(ring.droppedFrames(), 8);
    EXPECT_TRUE(ring.drain().empty());
    EXPECT_EQ(ring.droppedFrames(), 8);
}

namespace {
// A canonical buffer whose first sample tells its number.
PcmBuffer numbered(int n, int frames = 160) {
    std::vector<float> s(size_t(frames), 0.0f);
    s[0] = float(n);
    return PcmBuffer::fromFloats(PcmFormat::canonical(), s);
}
}  // namespace

TEST(DictationFeedContext, BuffersUntilOpenThenPassesOnceAndInOrder) {
    DictationFeedContext feed;
    EXPECT_EQ(DictationFeedContext::ringCapacityFrames(), 80000);
    for (int i = 0; i < 3; ++i) feed.feed(numbered(i));
    std::vector<PcmBuffer> received;
    const auto [frames, dropped] = feed.open([&](const PcmBuffer& b) { received.push_back(b); }, PcmFormat::canonical());
    EXPECT_EQ(frames, 480);
    EXPECT_EQ(dropped, 0);
    feed.feed(numbered(3));
    ASSERT_EQ(received.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The analyzer wants the canonical format: buffers arrive unchanged.
        EXPECT_EQ(received[size_t(i)].floats, numbered(i).floats);
        EXPECT_EQ(received[size_t(i)].format, PcmFormat::canonical());
    }
    // A second open answers nothing and keeps the first input.
    int second = 0;
    EXPECT_EQ(feed.open([&](const PcmBuffer&) { ++second; }, PcmFormat::canonical()), std::make_pair(qint64(0), qint64(0)));
    feed.feed(numbered(4));
    EXPECT_EQ(second, 0);
    EXPECT_EQ(received.size(), 5u);
}

TEST(DictationFeedContext, CountsWhatTheStartUpRingDroppedAndConvertsForTheAnalyzer) {
    DictationFeedContext feed;
    for (int i = 0; i < 7; ++i) feed.feed(numbered(i, 16000));  // seven seconds into five
    qint64 passed = 0;
    PcmFormat seen;
    const auto [frames, dropped] = feed.open(
        [&](const PcmBuffer& b) {
            passed += b.frameLength();
            seen = b.format;
        },
        PcmFormat{16000, 1, PcmFormat::Sample::int16});
    EXPECT_EQ(frames, 80000);
    EXPECT_EQ(dropped, 32000);
    EXPECT_EQ(passed, 80000);
    EXPECT_EQ(seen.sample, PcmFormat::Sample::int16);
}

TEST(DictationFeedContext, KeepsCaptureOrderWhileAnotherThreadFeeds) {
    DictationFeedContext feed;
    constexpr int kBuffers = 4000;
    std::atomic<int> fed{0};
    std::thread capture([&] {
        for (int i = 0; i < kBuffers; ++i) {
            feed.feed(numbered(i, 16));
            fed = i + 1;
        }
    });
    testing_support::spinUntil([&] { return fed.load() > 100; }, 5000);
    std::vector<int> order;  // called under the context's lock, from either thread
    feed.open([&](const PcmBuffer& b) { order.push_back(int(b.floats[0])); }, PcmFormat::canonical());
    capture.join();
    ASSERT_EQ(order.size(), size_t(kBuffers));
    for (int i = 0; i < kBuffers; ++i) ASSERT_EQ(order[size_t(i)], i);
}

namespace {
struct PipelineFixture {
    std::shared_ptr<FakeAudioInputState> input = std::make_shared<FakeAudioInputState>();
    std::unique_ptr<DictationAudioPipeline> pipeline =
        std::make_unique<DictationAudioPipeline>(FakeAudioInput::factory(input));
};
}  // namespace

TEST(DictationAudioPipeline, ConvertsEveryTappedBufferOnItsOwnThread) {
    PipelineFixture f;
    std::mutex lock;
    std::vector<PcmBuffer> got;
    const QString error = testing_support::waitFor(f.pipeline->start({[&](const PcmBuffer& b) {
        std::lock_guard l(lock);
        got.push_back(b);
    }}));
    EXPECT_EQ(error, QString());
    ASSERT_TRUE(f.input->running());
    // The input is made and started on the pipeline's serial thread.
    EXPECT_EQ(f.input->startThread, QStringLiteral("ai.quillory.dictation-audio"));
    // The capture thread plays 48 kHz stereo; consumers get 16 kHz mono float.
    std::vector<float> stereo(4096 * 2, 0.25f);
    for (int i = 0; i < 4; ++i) f.input->play(PcmBuffer::fromFloats(f.input->format, stereo));
    qint64 frames = 0;
    {
        std::lock_guard l(lock);
        for (const auto& b : got) {
            EXPECT_EQ(b.format, PcmFormat::canonical());
            frames += b.frameLength();
        }
    }
    EXPECT_NEAR(double(frames), 4 * 4096 / 3.0, 20);
    f.pipeline->stop();
    testing_support::spinUntil([&] { return f.input->stops.load() > 0; }, 5000);
    EXPECT_FALSE(f.input->running());
    // A stopped pipeline never starts again.
    EXPECT_EQ(testing_support::waitFor(f.pipeline->start({})), QString());
    EXPECT_EQ(f.input->starts.load(), 1);
}

TEST(DictationAudioPipeline, AStopThatDispatchesPostedEventsMeetsASecondStopSafely) {
    PipelineFixture f;
    // Qt's sound-server source dispatches the thread's posted events while it stops; a second
    // stop (the session's, then the pipeline's own at its end) can be among them.
    f.input->duringStop = [&] {
        f.pipeline->stop();
        QCoreApplication::sendPostedEvents();
    };
    ASSERT_EQ(testing_support::waitFor(f.pipeline->start({})), QString());
    f.pipeline->stop();
    ASSERT_TRUE(testing_support::spinUntil([&] { return f.input->destroyed.load() > 0; }, 5000));
    f.pipeline.reset();
    EXPECT_EQ(f.input->touchedAfterDelete.load(), 0);
    EXPECT_EQ(f.input->stops.load(), 1);
    EXPECT_EQ(f.input->destroyed.load(), 1);
}

TEST(DictationAudioPipeline, StartFailures) {
    struct Case {
        const char* name;
        PcmFormat format;
        QString startError;
        QString expected;
    };
    const std::vector<Case> cases{
        {"no channels", {48000, 0, PcmFormat::Sample::float32}, {}, QStringLiteral("No microphone is available")},
        {"no sample rate", {0, 2, PcmFormat::Sample::float32}, {}, QStringLiteral("No microphone is available")},
        {"the device refuses", {44100, 1, PcmFormat::Sample::int16}, QStringLiteral("device busy"), QStringLiteral("device busy")},
    };
    for (const Case& c : cases) {
        PipelineFixture f;
        f.input->format = c.format;
        f.input->startError = c.startError;
        EXPECT_EQ(testing_support::waitFor(f.pipeline->start({})), c.expected) << c.name;
        EXPECT_FALSE(f.input->running()) << c.name;
    }
    // No input at all: the sound module that makes inputs could not be loaded.
    DictationAudioPipeline none([] { return std::unique_ptr<AudioInput>(); });
    EXPECT_EQ(testing_support::waitFor(none.start({})), QStringLiteral("Dictation's sound module could not be loaded: reinstall Quillory"));
}

TEST(DictationAudioPipeline, StopBeforeStartLeavesTheMicrophoneOff) {
    PipelineFixture f;
    f.pipeline->stop();
    EXPECT_EQ(testing_support::waitFor(f.pipeline->start({})), QString());
    EXPECT_EQ(f.input->made.load(), 0);
    EXPECT_EQ(f.input->starts.load(), 0);
}
