// Recognised text of image clips: the queue's background batches over a scripted extractor.
#include "Clipboard/HistoryOCRQueue.h"
#include "Clipboard/HistoryStoreTestSupport.h"
#include "support/EventLoopUtil.h"

#include <QHash>

#include <coroutine>
#include <vector>

namespace {

using testing_support::spinUntil;

// An extractor whose answers the test gives by hand, one asked image at a time.
struct ScriptedExtractor {
    struct Pending {
        QByteArray png;
        std::optional<QString> answer;
        bool answered = false;
        std::coroutine_handle<> waiter;
    };
    std::vector<std::shared_ptr<Pending>> asked;

    struct Awaiter {
        std::shared_ptr<Pending> p;
        bool await_ready() const noexcept { return p->answered; }
        void await_suspend(std::coroutine_handle<> h) { p->waiter = h; }
        void await_resume() const noexcept {}
    };
    static QCoro::Task<std::optional<QString>> wait(std::shared_ptr<Pending> p) {
        // A named awaiter: g++ 12 destroys a braced temporary in `co_await` twice.
        Awaiter answered{p};
        co_await answered;
        co_return p->answer;
    }
    HistoryOCRQueue::ImageTextExtractor function() {
        return [this](QByteArray png) {
            auto p = std::make_shared<Pending>();
            p->png = png;
            asked.push_back(p);
            return wait(p);
        };
    }
    void answer(size_t i, std::optional<QString> text) {
        auto p = asked.at(i);
        p->answer = std::move(text);
        p->answered = true;
        if (auto h = p->waiter) h.resume();
    }
};

class HistoryOCR : public HistoryStoreTest {};

TEST_F(HistoryOCR, EmptyTextMarksAClipDoneAndNewClipsAreRecognised) {
    auto s = make();
    ScriptedExtractor extractor;
    HistoryOCRQueue ocr(*s, extractor.function());
    const auto id = s->recordImage("png-bytes", {1, 1}, std::nullopt, at());
    ASSERT_TRUE(id);
    ASSERT_TRUE(spinUntil([&] { return extractor.asked.size() == 1; }));
    EXPECT_EQ(extractor.asked[0]->png, "png-bytes");
    extractor.answer(0, QString());
    ASSERT_TRUE(spinUntil([&] { return ocr.runningBatches() == 0; }));
    EXPECT_EQ(find(*s, *id)->ocrText, QString()) << "an empty text is a result";

    // A new store over the same files does not ask again for a clip that is done.
    s->flush();
    auto again = make();
    ScriptedExtractor second;
    HistoryOCRQueue againOCR(*again, second.function());
    testing_support::drainEvents();
    EXPECT_TRUE(second.asked.empty());
}

TEST_F(HistoryOCR, ARemovedClipsLateResultIsDropped) {
    auto s = make();
    ScriptedExtractor extractor;
    HistoryOCRQueue ocr(*s, extractor.function());
    const auto id = s->recordImage("png-bytes", {1, 1}, std::nullopt, at());
    ASSERT_TRUE(spinUntil([&] { return extractor.asked.size() == 1; }));
    s->remove(*id);
    extractor.answer(0, QStringLiteral("late words"));
    ASSERT_TRUE(spinUntil([&] { return ocr.runningBatches() == 0; }));
    EXPECT_EQ(find(*s, *id), nullptr);
    for (const ClipItem& c : s->items()) EXPECT_NE(c.ocrText, QStringLiteral("late words"));
}

TEST_F(HistoryOCR, AMissingImageFileIsTriedAgainAtTheNextStart) {
    QUuid id;
    {
        auto s = make();
        id = *s->recordImage("png-bytes", {1, 1}, std::nullopt, at());
        s->flush();
    }
    const ClipItem* clip = nullptr;
    auto s = make();
    clip = find(*s, id);
    ASSERT_TRUE(clip);
    ASSERT_TRUE(QFile::remove(clips(clip->content.asImage()->filename)));
    ScriptedExtractor extractor;
    HistoryOCRQueue ocr(*s, extractor.function());
    ASSERT_TRUE(spinUntil([&] { return ocr.runningBatches() == 0; }));
    EXPECT_TRUE(extractor.asked.empty()) << "nothing to read, nothing asked";
    EXPECT_FALSE(find(*s, id)->ocrText) << "still to do";

    // The file is back at the next start: now it is read and recognised.
    QFile file(clips(clip->content.asImage()->filename));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png-bytes");
    file.close();
    s.reset();
    auto next = make();
    ScriptedExtractor second;
    HistoryOCRQueue nextOCR(*next, second.function());
    ASSERT_TRUE(spinUntil([&] { return second.asked.size() == 1; }));
    second.answer(0, QStringLiteral("  Found words \n"));
    ASSERT_TRUE(spinUntil([&] { return nextOCR.runningBatches() == 0; }));
    EXPECT_EQ(find(*next, id)->ocrText, QStringLiteral("Found words"));
}

}  // namespace
