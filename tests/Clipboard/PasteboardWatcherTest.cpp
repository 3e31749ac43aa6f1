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

    watcher.setRemoteWatchEnabled(true);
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
    watcher.setRemoteWatchEnabled(true);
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
    watcher.setRemoteWatchEnabled(true);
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

namespace {
// One watcher over a scripted clipboard that announces every copy of another program, as
// XFixes does, and a log of what it reported.
struct AnnouncedWatch {
    FakePasteboard pb;
    ManualClock clock;
    FakeWorkspace workspace;
    PasteboardWatcher watcher{pb, workspace, clock};
    QStringList log;

    explicit AnnouncedWatch(bool announces) {
        pb.announces = announces;
        const auto note = [this](const char* kind, const QString& what, qint64 cc) {
            log << QStringLiteral("%1 %2 @%3").arg(QLatin1String(kind), what).arg(cc);
        };
        QObject::connect(&watcher, &PasteboardWatcher::copied, [note](const CopyEvent& e) { note("copy", e.text, e.changeCount); });
        QObject::connect(&watcher, &PasteboardWatcher::remoteCopied,
                         [note](const CopyEvent& e) { note("remote", e.text, e.changeCount); });
        QObject::connect(&watcher, &PasteboardWatcher::imageCopied,
                         [note](const ImageCopyEvent& e) { note("image", QString::number(e.pngData.size()), e.changeCount); });
    }
    void copyRemote(const QByteArray& text) {
        QList<PasteboardItem> items{{PasteboardWatcher::remoteMarker, QByteArrayLiteral("")}};
        if (!text.isNull()) items.append({PasteboardType::string, text});
        pb.copy(items);
    }
    // Another program's copy and its notice; then time enough for every retry and probe.
    void copyAndSettle(const std::function<void()>& copy) {
        copy();
        pb.announceChange();
        clock.advance(8);
    }
};

// Everything a user can meet, told through the notice: what the watcher reports must be the
// same, in the same order, whether the poll runs all the time or only when needed.
QStringList runEverything(AnnouncedWatch& w) {
    w.watcher.setRemoteWatchEnabled(true);
    w.copyRemote("on the clipboard before the start");
    w.watcher.start();
    w.clock.advance(8);

    w.copyAndSettle([&] { w.pb.copyText("one"); });
    w.copyAndSettle([&] {  // twice before the notice: reported once, as it is now
        w.pb.copyText("lost");
        w.pb.copyText("two");
    });
    // The owner does not answer yet at the notice, only a moment later.
    w.pb.copyText("slow owner");
    const auto declared = w.pb.declared;
    w.pb.declared.reset();
    w.pb.announceChange();
    w.pb.declared = declared;
    w.clock.advance(8);

    w.copyAndSettle([&] { w.pb.copy({{PasteboardType::concealed, ""}, {PasteboardType::string, "hunter2"}}); });
    EXPECT_TRUE(ClipboardWriter::write(QStringLiteral("ours"), w.pb.count, w.pb));  // no notice for our own write
    w.clock.advance(8);
    // A write of ours without the marker, as the region capture makes: a copy like any other.
    EXPECT_TRUE(w.pb.write({{PasteboardType::png, QByteArray(1024, 'c')}}));
    w.clock.advance(8);
    w.copyAndSettle([&] { w.pb.copy({{PasteboardType::png, QByteArray(2048, 'p')}}); });

    w.copyAndSettle([&] { w.copyRemote(QByteArray()); });  // never readable: five probes, then left alone
    w.copyAndSettle([&] { w.copyRemote("from phone"); });
    w.copyAndSettle([&] { w.pb.copyText("local after remote"); });
    w.copyAndSettle([&] { w.copyRemote("from phone"); });  // the marker went away in between: delivered again
    w.copyAndSettle([&] { w.pb.copyText("three"); });

    // A report that spins the event loop, during which the next copy and its notice arrive.
    bool once = true;
    const auto spin = QObject::connect(&w.watcher, &PasteboardWatcher::copied, [&](const CopyEvent& e) {
        if (!once || e.text != QStringLiteral("while reporting")) return;
        once = false;
        w.pb.copyText("landed during the report");
        w.pb.announceChange();
    });
    w.copyAndSettle([&] { w.pb.copyText("while reporting"); });
    QObject::disconnect(spin);
    return w.log;
}
}  // namespace

TEST(AnnouncedClipboard, ReportsTheSameEventsWithThePollOnlyOnDemand) {
    AnnouncedWatch polled(false), onDemand(true);
    const QStringList expected = {
        QStringLiteral("remote on the clipboard before the start @1"),
        QStringLiteral("copy one @2"),
        QStringLiteral("copy two @4"),
        QStringLiteral("copy slow owner @5"),
        QStringLiteral("image 1024 @8"),
        QStringLiteral("image 2048 @9"),
        QStringLiteral("remote from phone @11"),
        QStringLiteral("copy local after remote @12"),
        QStringLiteral("remote from phone @13"),
        QStringLiteral("copy three @14"),
        QStringLiteral("copy while reporting @15"),
        QStringLiteral("copy landed during the report @16"),
    };
    EXPECT_EQ(runEverything(polled), expected);
    EXPECT_EQ(runEverything(onDemand), expected);
}

// Where the clipboard announces every change, nothing is armed while nothing happens: no poll,
// no hand-off probe, no read of the clipboard.
TEST(AnnouncedClipboard, NoTimerIsArmedAtRest) {
    for (const bool remoteWatch : {false, true}) {
        AnnouncedWatch w(true);
        w.watcher.setRemoteWatchEnabled(remoteWatch);
        w.watcher.start();
        w.clock.advance(1);  // the first look for a hand-off item already there, when enabled
        EXPECT_TRUE(w.watcher.isRunning()) << remoteWatch;
        EXPECT_FALSE(w.watcher.isPolling()) << remoteWatch;
        EXPECT_EQ(w.clock.pendingTimers(), 0) << remoteWatch;

        w.pb.copyText("a copy");
        w.pb.announceChange();
        ASSERT_EQ(w.log.size(), 1) << remoteWatch;
        EXPECT_EQ(w.clock.pendingTimers(), 0) << remoteWatch;
        const int types = w.pb.typeReads, strings = w.pb.stringReads;
        w.clock.advance(600);
        EXPECT_EQ(w.pb.typeReads, types) << remoteWatch;
        EXPECT_EQ(w.pb.stringReads, strings) << remoteWatch;
    }
}

// The poll that a change needs is armed for it and ends when it is done: an unreadable copy is
// read once more, a hand-off item is probed until it is given up on or leaves the clipboard.
TEST(AnnouncedClipboard, ThePollRunsOnlyWhileAChangeNeedsIt) {
    AnnouncedWatch w(true);
    w.watcher.setRemoteWatchEnabled(true);
    w.watcher.start();
    w.clock.advance(1);

    w.pb.copyText("slow owner");
    w.pb.unreadable.insert(PasteboardType::string);
    w.pb.announceChange();
    EXPECT_TRUE(w.watcher.isPolling());
    w.pb.unreadable.clear();
    w.clock.advance(PasteboardWatcher::kPollInterval);
    EXPECT_EQ(w.log, QStringList{QStringLiteral("copy slow owner @1")});
    EXPECT_FALSE(w.watcher.isPolling());

    w.copyRemote(QByteArray());
    w.pb.announceChange();
    EXPECT_EQ(w.watcher.handoff().readAttempts, 1);
    EXPECT_TRUE(w.watcher.isPolling());
    w.clock.advance(3);
    EXPECT_EQ(w.watcher.handoff().readAttempts, 4);  // one probe a second, as the steady poll makes them
    EXPECT_TRUE(w.watcher.isPolling());
    w.clock.advance(1);
    EXPECT_EQ(w.watcher.handoff().readAttempts, 5);
    EXPECT_FALSE(w.watcher.isPolling());  // given up on: only a new change is worth a look

    w.copyRemote("from phone");
    w.pb.announceChange();
    EXPECT_EQ(w.log.size(), 2);
    EXPECT_TRUE(w.watcher.isPolling());  // a delivered item is read again while it stays
    w.pb.copyText("local");
    w.pb.announceChange();
    w.clock.advance(1);
    EXPECT_EQ(w.log.size(), 3);
    EXPECT_FALSE(w.watcher.isPolling());

    w.watcher.stop();
    EXPECT_FALSE(w.watcher.isRunning());
    w.pb.copyText("after stop");
    w.pb.announceChange();
    EXPECT_EQ(w.clock.pendingTimers(), 0);
    EXPECT_EQ(w.log.size(), 3);
}

// Where no notice comes, the poll is armed from the start and stays, and finds each copy.
TEST(AnnouncedClipboard, WithoutTheNoticeThePollTakesOver) {
    AnnouncedWatch w(false);
    w.watcher.start();
    EXPECT_TRUE(w.watcher.isPolling());
    w.clock.advance(600);
    EXPECT_EQ(w.clock.pendingTimers(), 1);
    w.pb.copyText("unannounced");
    w.clock.advance(PasteboardWatcher::kPollInterval);
    EXPECT_EQ(w.log, QStringList{QStringLiteral("copy unannounced @1")});
    EXPECT_TRUE(w.watcher.isPolling());
}
