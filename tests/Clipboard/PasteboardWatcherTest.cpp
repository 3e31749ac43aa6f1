#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/PasteboardWatcher.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using Decision = RemoteHandoff::Decision;

TEST(RemoteHandoff, DecisionTable) {
    struct Step {
        bool marker;
        qint64 cc;
        std::optional<QString> text;
        qint64 ccAfter;
        Decision expected;
        int attemptsAfter;
    };
    const QString a = QStringLiteral("from phone"), b = QStringLiteral("other");
    const struct {
        const char* name;
        std::vector<Step> steps;
    } scenarios[] = {
        {"readable at once, then duplicates",
         {{true, 1, a, 1, Decision::deliver(), 0}, {true, 1, a, 1, Decision::duplicate(), 0},
          {true, 1, a, 1, Decision::duplicate(), 0}}},
        {"same text under a new count is delivered again",
         {{true, 1, a, 1, Decision::deliver(), 0}, {true, 2, a, 2, Decision::deliver(), 0}}},
        {"unreadable for good gives up after five and then ignores",
         {{true, 7, {}, 7, Decision::waiting(1), 1}, {true, 7, {}, 7, Decision::waiting(2), 2},
          {true, 7, {}, 7, Decision::waiting(3), 3}, {true, 7, {}, 7, Decision::waiting(4), 4},
          {true, 7, {}, 7, Decision::gaveUp(5), 5}, {true, 7, {}, 7, Decision::ignore(), 5},
          {true, 8, {}, 8, Decision::waiting(1), 1}}},
        {"readable on attempt three",
         {{true, 3, {}, 3, Decision::waiting(1), 1}, {true, 3, QString(), 3, Decision::waiting(2), 2},
          {true, 3, b, 4, Decision::deliver(), 0}, {true, 4, b, 4, Decision::duplicate(), 0}}},
        {"marker gone resets, so the same text is delivered again",
         {{true, 1, a, 1, Decision::deliver(), 0}, {false, 2, {}, 2, Decision::ignore(), 0},
          {true, 1, a, 1, Decision::deliver(), 0}}},
    };
    for (const auto& scenario : scenarios) {
        RemoteHandoff handoff;
        int index = 0;
        for (const Step& step : scenario.steps) {
            const auto decision = handoff.decide({step.marker, step.cc, step.text, step.ccAfter});
            EXPECT_EQ(decision, step.expected) << scenario.name << " step " << index;
            EXPECT_EQ(handoff.readAttempts, step.attemptsAfter) << scenario.name << " step " << index;
            ++index;
        }
    }
    RemoteHandoff handoff;
    handoff.decide({true, 5, QStringLiteral("x"), 6});
    EXPECT_EQ(handoff.lastChangeCount, 6);  // the count after the read is what a duplicate is measured against
    EXPECT_FALSE(handoff.pendingChangeCount);
}

namespace {
struct WatcherTest : ::testing::Test {
    FakePasteboard pb;
    ManualClock clock;
    FakeWorkspace workspace;
    PasteboardWatcher watcher{pb, workspace, clock};
    QList<CopyEvent> copies, remotes;
    QList<ImageCopyEvent> images;

    void SetUp() override {
        QObject::connect(&watcher, &PasteboardWatcher::copied, [this](const CopyEvent& e) { copies << e; });
        QObject::connect(&watcher, &PasteboardWatcher::remoteCopied, [this](const CopyEvent& e) { remotes << e; });
        QObject::connect(&watcher, &PasteboardWatcher::imageCopied, [this](const ImageCopyEvent& e) { images << e; });
    }
    void poll(int times = 1) { clock.advance(PasteboardWatcher::kPollInterval * times); }
    void copyRemote(const QByteArray& text) {
        QList<PasteboardItem> items{{PasteboardWatcher::remoteMarker, QByteArrayLiteral("")}};
        if (!text.isNull()) items.append({PasteboardType::string, text});
        pb.copy(items);
    }
};
}  // namespace

TEST_F(WatcherTest, ChangeNoticeReportsTheCopyAtOnceAndThePollNotAgain) {
    pb.announceChange();  // before start: nobody listens
    watcher.start();
    pb.copyText(QStringLiteral("one"));
    pb.announceChange();
    ASSERT_EQ(copies.size(), 1);  // no poll needed
    EXPECT_EQ(copies[0].text, QStringLiteral("one"));
    EXPECT_EQ(copies[0].changeCount, pb.count);
    poll(3);
    EXPECT_EQ(copies.size(), 1);

    pb.announceChange();  // a notice without a new count is nothing
    EXPECT_EQ(copies.size(), 1);

    // A copy whose notice never comes is still seen by the poll.
    pb.copyText(QStringLiteral("two"));
    EXPECT_EQ(copies.size(), 1);
    poll();
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies[1].text, QStringLiteral("two"));

    // After stop neither road reports.
    watcher.stop();
    pb.copyText(QStringLiteral("three"));
    pb.announceChange();
    poll();
    EXPECT_EQ(copies.size(), 2);
}

// The notice comes as the new owner takes the clipboard, before it may answer a read: that
// copy must still reach the history, through the poll after it.
TEST_F(WatcherTest, ACopyUnreadableAtItsNoticeIsReadByTheNextPoll) {
    watcher.start();
    struct Case {
        const char* name;
        std::function<void()> unreadable;  // the clipboard at the notice
    } cases[] = {
        {"no type list yet", [this] { pb.declared.reset(); }},
        {"text declared, its read fails", [this] { pb.unreadable.insert(PasteboardType::string); }},
        {"nothing declared yet", [this] { pb.declared = QStringList(); }},
    };
    int expected = 0;
    for (const Case& c : cases) {
        const QString text = QStringLiteral("copied while %1").arg(QLatin1String(c.name));
        pb.copyText(text);
        const QHash<QString, QByteArray> answer = pb.contents;
        const QStringList declared = *pb.declared;
        c.unreadable();
        pb.announceChange();
        EXPECT_EQ(copies.size(), expected) << c.name;

        pb.declared = declared;  // the owner answers now
        pb.contents = answer;
        pb.unreadable.clear();
        poll();
        ASSERT_EQ(copies.size(), ++expected) << c.name;
        EXPECT_EQ(copies.last().text, text) << c.name;
        poll(3);
        EXPECT_EQ(copies.size(), expected) << c.name;
    }

    // What is never a copy is read once more by the poll, and then left alone.
    pb.copy({{PasteboardType::concealed, ""}, {PasteboardType::string, "hunter2"}});
    pb.announceChange();
    poll();
    const int reads = pb.stringReads;
    poll(5);
    EXPECT_EQ(pb.stringReads, reads);
    EXPECT_EQ(copies.size(), expected);
}

// A copy's callback may spin the event loop (a popup showing); a notice that arrives then is
// not read inside the first copy's report but by the poll, once.
TEST_F(WatcherTest, ANoticeDuringACopysReportIsLeftToThePoll) {
    // After the fixture's own listener, which has recorded the copy.
    QObject::connect(&watcher, &PasteboardWatcher::copied, [this](const CopyEvent&) {
        if (copies.size() == 1) {
            pb.copyText(QStringLiteral("second"));
            pb.announceChange();
        }
    });
    watcher.start();
    pb.copyText(QStringLiteral("first"));
    pb.announceChange();
    ASSERT_EQ(copies.size(), 1);
    poll();
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies[1].text, QStringLiteral("second"));
    poll(3);
    EXPECT_EQ(copies.size(), 2);
}

TEST_F(WatcherTest, ReportsCopiesAfterStartOnceEach) {
    pb.copyText(QStringLiteral("before start"));
    watcher.start();
    watcher.start();  // a second start keeps the one timer
    EXPECT_EQ(clock.pendingTimers(), 1);
    poll(3);
    EXPECT_TRUE(copies.isEmpty());

    pb.copyText(QStringLiteral("one"));
    pb.copyText(QStringLiteral("two"));  // twice between two polls: reported once, as it is now
    poll();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].text, QStringLiteral("two"));
    EXPECT_EQ(copies[0].changeCount, pb.count);
    poll(5);
    EXPECT_EQ(copies.size(), 1);

    // Our own write moves the count but is no copy.
    ASSERT_TRUE(ClipboardWriter::write(QStringLiteral("ours"), pb.count, pb));
    poll();
    EXPECT_EQ(copies.size(), 1);
    EXPECT_EQ(watcher.lastChangeCount(), pb.count);

    watcher.stop();
    pb.copyText(QStringLiteral("while stopped"));
    EXPECT_EQ(clock.pendingTimers(), 0);
    watcher.start();
    poll();
    EXPECT_EQ(copies.size(), 1);  // what was there at the restart is not new
}

TEST_F(WatcherTest, ImagesAndTheirText) {
    watcher.start();
    pb.copy({{PasteboardType::png, QByteArray(3000, 'p')}, {PasteboardType::string, "https://x.org/a.png"}});
    poll();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].pngData.size(), 3000);
    EXPECT_TRUE(copies.isEmpty());

    // An image that cannot be read, with text: the text is the copy.
    pb.copy({{PasteboardType::tiff, "broken"}, {PasteboardType::string, "caption"}});
    poll();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].text, QStringLiteral("caption"));

    // Words with an image: the words win; an image without usable text after that: the image.
    pb.copy({{PasteboardType::png, "p"}, {PasteboardType::string, "two words"}});
    poll();
    EXPECT_EQ(copies.size(), 2);
    pb.copy({{PasteboardType::png, "p"}, {PasteboardType::string, "  "}});
    poll();
    EXPECT_EQ(images.size(), 2);
    pb.copy({{PasteboardType::concealed, ""}, {PasteboardType::png, "p"}});
    poll();
    EXPECT_EQ(images.size(), 2);
    EXPECT_EQ(copies.size(), 2);
}

TEST_F(WatcherTest, RemoteItemsGoThroughTheHandoffOnlyWhenEnabled) {
    watcher.start();
    copyRemote("from phone");
    poll();
    ASSERT_EQ(copies.size(), 1);  // hand-off off: an ordinary copy
    EXPECT_TRUE(remotes.isEmpty());

    watcher.remoteWatchEnabled = true;
    copyRemote("again from phone");
    poll();
    ASSERT_EQ(remotes.size(), 1);
    EXPECT_EQ(remotes[0].text, QStringLiteral("again from phone"));
    poll(20);  // it stays on the clipboard: read once a second, never reported again
    EXPECT_EQ(remotes.size(), 1);
    EXPECT_EQ(copies.size(), 1);
}

// The idle poll costs one read of the local change count: with hand-off handling on, the
// once-a-second check reads the clipboard's types only after a change, or while a remote item
// stays on it.
TEST_F(WatcherTest, WhileNothingChangesThePollReadsOnlyTheChangeCount) {
    watcher.remoteWatchEnabled = true;
    watcher.start();
    pb.copyText("a local copy");
    poll(6);
    ASSERT_EQ(copies.size(), 1);
    const int typeReads = pb.typeReads, stringReads = pb.stringReads;
    poll(50);  // ten seconds of idle polls, ten hand-off checks
    EXPECT_EQ(pb.typeReads, typeReads);
    EXPECT_EQ(pb.stringReads, stringReads);

    copyRemote("from phone");
    poll();
    ASSERT_EQ(remotes.size(), 1);
    const int whileRemote = pb.typeReads;
    poll(10);  // a remote item is still read once a second
    EXPECT_GT(pb.typeReads, whileRemote);
    EXPECT_EQ(remotes.size(), 1);

    // A local copy replaces it: checked once more, then quiet again.
    pb.copyText("another local copy");
    poll(6);
    ASSERT_EQ(copies.size(), 2);
    const int afterLocal = pb.typeReads;
    poll(50);
    EXPECT_EQ(pb.typeReads, afterLocal);
    copyRemote("from phone again");
    poll();
    EXPECT_EQ(remotes.size(), 2);
}

TEST_F(WatcherTest, UnreadableRemoteItemIsProbedFiveTimes) {
    watcher.remoteWatchEnabled = true;
    watcher.start();
    copyRemote(QByteArray());
    const int readsBefore = pb.stringReads;
    poll();  // attempt 1 on the poll that sees the change
    EXPECT_EQ(watcher.handoff().readAttempts, 1);
    poll(4 * 5 + 2);  // then one attempt on each fifth poll, the fifth gives up
    EXPECT_EQ(watcher.handoff().readAttempts, 5);
    const int readsAtGiveUp = pb.stringReads;
    poll(30);
    EXPECT_EQ(pb.stringReads, readsAtGiveUp);  // left alone
    EXPECT_GT(readsAtGiveUp, readsBefore);
    EXPECT_TRUE(remotes.isEmpty());
    EXPECT_TRUE(copies.isEmpty());

    // The data arrives under a new count: delivered.
    copyRemote("late text");
    poll();
    ASSERT_EQ(remotes.size(), 1);
    EXPECT_EQ(watcher.handoff().readAttempts, 0);

    // A local copy removes the marker; the next check resets the state.
    pb.copyText(QStringLiteral("local"));
    poll(5);
    EXPECT_EQ(copies.size(), 1);
    EXPECT_EQ(watcher.handoff(), RemoteHandoff());
}
