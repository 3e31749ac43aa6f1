#include "Clipboard/ClipGrouping.h"
#include "Clipboard/HistorySearchCaches.h"
#include "Clipboard/HistorySearchWarmup.h"
#include "Clipboard/SemanticSearchRanking.h"
#include "Clipboard/TextSignatureCache.h"
#include "HistoryStoreTestSupport.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

namespace {

// Clips long enough to be given a signature, each with words of its own and some shared ones.
QString longText(int i) {
    return QStringLiteral("Quarterly invoice %1 for the harbour office, with the payment schedule and the notes "
                          "of meeting %1; the carrier confirmed delivery of parcel %1 to the depot.")
        .arg(i);
}

class HistorySearchWarmupTest : public HistoryStoreTest {
protected:
    HistorySearchCaches& caches = searchCaches;  // the warm-up fills them, the store and the "picker" here read them
    QThreadPool pool;
    std::unique_ptr<ClipboardHistoryStore> store = make(200);

    HistorySearchWarmupTest() { pool.setMaxThreadCount(1); }
    ~HistorySearchWarmupTest() override { pool.waitForDone(); }

    // What the picker shows for a query: the store's search, the ranking and the groups.
    struct Shown {
        QList<QUuid> searched, ranked;
        QStringList groups;
        bool operator==(const Shown&) const = default;
    };
    Shown shown(const QString& query) {
        Shown out;
        for (const ClipItem& c : store->search(query)) out.searched << c.id;
        for (const ClipItem& c : SemanticSearchRanking::rank(store->items(), query, std::nullopt, {}, clock.now(), caches.signatures()))
            out.ranked << c.id;
        for (const ClipGrouping::Entry& e : ClipGrouping::organize(store->search(query), {}, caches))
            out.groups << (e.asGroup() ? e.asGroup()->key + QString::number(e.asGroup()->items.size())
                                       : ClipGrouping::idText(e.asSingle()->id));
        return out;
    }
};

TEST_F(HistorySearchWarmupTest, BuildsTheCachesOnTheWorkerAndFollowsNewAndRemovedClips) {
    for (int i = 0; i < 12; ++i) text(*store, longText(i), i);
    text(*store, QStringLiteral("short"), 20);  // too short for a signature
    HistorySearchWarmup warmup(*store, caches, pool);
    QSignalSpy warmed(&warmup, &HistorySearchWarmup::warmed);
    // A quick pass may land before the result is awaited at all.
    const auto waitWarm = [&] { return warmup.isWarm() || warmed.wait(10000); };
    warmup.start();
    ASSERT_TRUE(waitWarm());
    EXPECT_EQ(caches.signatures().size(), 12);
    // Everything is built: a search over the same texts builds nothing more.
    std::vector<const QString*> texts;
    for (const ClipItem& c : store->items()) texts.push_back(&c.content.asText()->plain);
    EXPECT_EQ(caches.signatures().warm(texts), 0);
    EXPECT_EQ(ClipGrouping::warmCache(store->items(), caches), 0);

    const QUuid added = text(*store, longText(99), 30);
    ASSERT_TRUE(waitWarm());
    EXPECT_EQ(caches.signatures().size(), 13);
    EXPECT_EQ(ClipGrouping::warmCache(store->items(), caches), 0);

    const QString addedHash = find(*store, added)->contentHash;
    store->remove(added);
    ASSERT_TRUE(waitWarm());
    EXPECT_EQ(caches.signatures().size(), 12);
    // The words of the clip gone were dropped too: the same clip back has to be read again.
    ClipItem back;
    back.id = QUuid::createUuid();
    back.content = ClipItem::Content::text(longText(99));
    back.contentHash = addedHash;
    {
        QList<ClipItem> withBack = store->items();
        withBack.append(back);
        EXPECT_EQ(ClipGrouping::warmCache(withBack, caches), 1);
    }

    // Cleared, the history leaves nothing in the word cache: no clip's record, no word.
    store->clear(false);
    ASSERT_TRUE(waitWarm());
    EXPECT_EQ(ClipGrouping::cachedClips(caches), 0);
    EXPECT_EQ(ClipGrouping::cachedWords(caches), 0);
}

TEST_F(HistorySearchWarmupTest, AKeystrokeBeforeTheCachesAreBuiltShowsWhatOneAfterShows) {
    for (int i = 0; i < 30; ++i) text(*store, longText(i), i);
    text(*store, QStringLiteral("Invoice for the harbour"), 40);
    // The worker is busy with something else, so the warm-up has not run when the key comes.
    QSemaphore release;
    pool.start([&release] { release.acquire(); });
    HistorySearchWarmup warmup(*store, caches, pool);
    QSignalSpy warmed(&warmup, &HistorySearchWarmup::warmed);
    warmup.start();
    text(*store, longText(77), 50);  // a change while the pass waits: one more pass follows
    EXPECT_FALSE(warmup.isWarm());

    const QStringList queries{QStringLiteral("invoice"), QStringLiteral("Harbour office"), QStringLiteral("parcel 7"),
                              QStringLiteral("qip"), QStringLiteral("nothing like it")};
    std::vector<Shown> before;
    for (const QString& q : queries) before.push_back(shown(q));
    EXPECT_EQ(before[0].searched.size(), 32);
    EXPECT_EQ(before[2].searched.size(), 2);  // parcel 7 and parcel 77
    EXPECT_TRUE(before[4].searched.isEmpty());

    release.release();
    ASSERT_TRUE(warmed.wait(10000));
    EXPECT_TRUE(warmup.isWarm());
    EXPECT_EQ(warmed.size(), 1);  // the queued pass landed; the first one, out of date, did not count
    for (qsizetype k = 0; k < queries.size(); ++k) EXPECT_EQ(shown(queries[k]), before[size_t(k)]) << queries[k].toStdString();
}

}  // namespace
