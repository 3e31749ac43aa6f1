// History search figures over the largest history the settings allow (1,000 unpinned clips
// and 100 pinned) and a 10,000-clip stress history: the store's search for a word, and one
// keystroke of the picker (the store's search, a type filter, the ranking without a query
// vector over the whole history, handed the search's hits, and grouping plus rows of the
// filtered list: all a keystroke can start, in Groups mode with search by meaning on) for
// queries of 1, 3 and 8 characters.
// The first keystroke is timed on histories just built: after the search caches were built on
// a worker as the program does when the history loads (three histories, the median set against
// the aim), and once without them (a keystroke typed before that work ended, which builds what
// it lacks). Also the memory of the per-clip caches (words, text signatures).
#include "BenchMode.h"
#include "HistoryFixture.h"

#include "Base/AllocatorSettings.h"
#include "Clipboard/CaselessFinder.h"
#include "Clipboard/ClipGrouping.h"
#include "Clipboard/HistorySearchWarmup.h"
#include "Clipboard/SemanticSearchRanking.h"
#include "Clipboard/TextSignatureCache.h"
#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>

#include <sched.h>

namespace {

using namespace HistoryFixture;

// One keystroke: everything the picker computes for a settled query, in Groups mode with
// search by meaning on (without a query vector). Gives the milliseconds and each part's share.
struct Keystroke {
    qint64 search = 0, rank = 0, grouping = 0, rows = 0;
    qint64 total() const { return search + rank + grouping + rows; }
};

Keystroke keystroke(const ClipboardHistoryStore& store, HistorySearchCaches& caches, const QString& query,
                    const QDateTime& now, ClipGroupingScratch& scratch) {
    Keystroke k;
    QElapsedTimer t;
    t.start();
    // As the picker does: the search's hits are kept and handed to the ranking.
    const std::vector<bool> hits = HistorySearch::hitsIn(store.items(), query, caches.signatures());
    const QList<ClipItem> searched = HistorySearch::hitItems(store.items(), hits);
    QList<ClipItem> filtered;
    for (const ClipItem& clip : searched)
        if (clip.kind != ClipKind::image) filtered.append(clip);
    k.search = t.nsecsElapsed();
    const auto ranked = SemanticSearchRanking::rank(store.items(), query, std::nullopt, {}, now, caches.signatures(), hits);
    k.rank = t.nsecsElapsed() - k.search;
    // As the picker's worker does: the grouping works in the arrays the picker keeps.
    std::unique_ptr<ClipGroupingScratch::Arrays> arrays = scratch.take();
    const auto entries = ClipGrouping::organize(filtered, {}, caches, *arrays);
    scratch.give(std::move(arrays));
    k.grouping = t.nsecsElapsed() - k.search - k.rank;
    const auto rows = ClipGrouping::rows(entries, {}, true);
    k.rows = t.nsecsElapsed() - k.search - k.rank - k.grouping;
    Q_UNUSED(ranked);
    Q_UNUSED(rows);
    return k;
}

void printFirst(const char* what, const Keystroke& k) {
    std::printf("  first keystroke, %s: %7.2f ms (search and filter %.2f, rank %.2f, grouping %.2f, rows %.2f)\n", what,
                double(k.total()) / 1e6, double(k.search) / 1e6, double(k.rank) / 1e6, double(k.grouping) / 1e6,
                double(k.rows) / 1e6);
}

// The caches built on a worker, as the program does once the history is loaded; gives the
// milliseconds it took.
double warmUp(ClipboardHistoryStore& store, HistorySearchCaches& caches) {
    QThreadPool queue;
    queue.setMaxThreadCount(1);
    HistorySearchWarmup warmup(store, caches, queue);
    QElapsedTimer wall;
    wall.start();
    warmup.start();
    while (!warmup.isWarm()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(wall.nsecsElapsed()) / 1e6;
}

void run(const char* name, int unpinned, int pinned) {
    const QString firstQuery = QStringLiteral("t");
    auto h = build(unpinned, pinned, 20261216);
    ClipboardHistoryStore& store = *h->store;
    std::vector<Keystroke> firsts;  // the first keystroke after the caches were built, one a history
    const QList<ClipItem> items = store.items();
    std::printf("%s: %lld clips, %.1f MB of text (%.1f KB a clip)\n", name, (long long)items.size(),
                double(h->textBytes) / 1e6, double(h->textBytes) / 1e3 / double(items.size()));
    {
        // As the program does once the history is loaded: the caches are built on a worker.
        QThreadPool queue;
        queue.setMaxThreadCount(1);
        HistorySearchWarmup warmup(*h->store, h->searchCaches, queue);
        QElapsedTimer wall;
        wall.start();
        warmup.start();
        while (!warmup.isWarm()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::printf("  search caches built on a worker after the load: %7.2f ms\n", double(wall.nsecsElapsed()) / 1e6);
        // A picker just opened: nothing kept from an earlier keystroke.
        ClipGroupingScratch opened;
        firsts.push_back(keystroke(*h->store, h->searchCaches, firstQuery, QDateTime::currentDateTimeUtc(), opened));
        printFirst("after the history loaded (caches built), this history", firsts.back());
        // What each copy costs the worker from then on: one new clip, the rest looked up.
        std::vector<qint64> records, passes;
        Generator more(5);
        for (int i = 0; i < 9; ++i) {
            wall.start();
            h->store->recordText(more.prose(2000) + QString::number(i), std::nullopt, QStringLiteral("Editor"),
                                 QStringLiteral("org.gnome.TextEditor"), QDateTime::currentDateTimeUtc());
            const qint64 recorded = wall.nsecsElapsed();
            while (!warmup.isWarm()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            records.push_back(recorded);
            passes.push_back(wall.nsecsElapsed() - recorded);
        }
        std::printf("  a copy: recorded by the store in %7.2f ms, then its caches built in %7.2f ms (medians)\n",
                    median(sortedMs(records)), median(sortedMs(passes)));
        // The pass's own work, here on this thread, with everything already built.
        std::vector<const QString*> texts;
        for (const ClipItem& clip : h->store->items())
            if (const auto* text = clip.content.asText()) texts.push_back(&text->plain);
        wall.start();
        ClipGrouping::warmCache(h->store->items(), h->searchCaches);
        const qint64 words = wall.nsecsElapsed();
        h->searchCaches.signatures().warm(texts);
        std::printf("  a pass with nothing new: words %.2f ms, signatures %.2f ms\n", double(words) / 1e6,
                    double(wall.nsecsElapsed() - words) / 1e6);
    }

    Generator g(99);
    std::vector<qint64> searches;
    QElapsedTimer t;
    for (int i = 0; i < 60; ++i) {
        const QString w = g.word();
        t.start();
        const auto found = store.search(w);
        const qint64 spent = t.nsecsElapsed();
        Q_UNUSED(found);
        searches.push_back(spent);
    }
    const auto s = sortedMs(searches);
    std::printf("  store search for a word:  median %7.2f ms, p95 %7.2f ms\n", median(s), p95(s));
    // The ranking's phrase test is this same "contains" over every clip's text, once a keystroke.
    for (const int length : {3, 8}) {
        Generator q(7);
        std::vector<qint64> phrases;
        for (int i = 0; i < 20; ++i) {
            QString query;
            while (query.size() < length) query = q.proseWord();
            const CaselessFinder finder(query.left(length));
            int found = 0;
            t.start();
            for (const ClipItem& clip : items)
                if (const auto* text = clip.content.asText()) found += finder.isInKept(text->plain, h->searchCaches.signatures());
            phrases.push_back(t.nsecsElapsed());
            Q_UNUSED(found);
        }
        const auto p = sortedMs(phrases);
        std::printf("  phrase test over every clip, %d characters: median %7.2f ms, p95 %7.2f ms\n", length, median(p),
                    p95(p));
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    ClipGroupingScratch picker;  // one picker typing on
    for (const int length : {1, 3, 8}) {
        std::vector<qint64> keystrokes;
        Keystroke sum;
        for (int i = 0; i < 20; ++i) {
            QString query;
            while (query.size() < length) query = g.proseWord();
            const Keystroke k = keystroke(store, h->searchCaches, query.left(length), now, picker);
            sum.search += k.search;
            sum.rank += k.rank;
            sum.grouping += k.grouping;
            sum.rows += k.rows;
            keystrokes.push_back(k.total());
        }
        const auto k = sortedMs(keystrokes);
        const double runs = double(keystrokes.size()) * 1e6;
        std::printf("  settled keystroke, %d character%s: median %7.2f ms, p95 %7.2f ms (mean: search and filter %.2f, "
                    "rank %.2f, grouping %.2f, rows %.2f)\n",
                    length, length == 1 ? " " : "s", median(k), p95(k), double(sum.search) / runs,
                    double(sum.rank) / runs, double(sum.grouping) / runs, double(sum.rows) / runs);
    }
    std::printf("  arrays the picker keeps for its next grouping: %.2f MB\n", double(picker.bytes()) / 1e6);
    const qint64 cache = ClipGrouping::cacheBytes(h->searchCaches);
    std::printf("  word cache: %.2f MB, %.1f %% of the text\n", double(cache) / 1e6,
                100.0 * double(cache) / double(h->textBytes));
    const qint64 signatures = h->searchCaches.signatures().bytes();
    std::printf("  text signature cache: %.2f MB, %.1f %% of the text (%lld texts)\n", double(signatures) / 1e6,
                100.0 * double(signatures) / double(h->textBytes), (long long)h->searchCaches.signatures().size());
    // Another history, so that nothing of it is cached yet.
    {
        auto cold = build(unpinned, pinned, 20261217);
        ClipGroupingScratch opened;
        printFirst("typed before the caches were built",
                   keystroke(*cold->store, cold->searchCaches, firstQuery, QDateTime::currentDateTimeUtc(), opened));
    }
    // Two more histories, each new to the caches, for the median of the first keystroke (after
    // the cache figures above, which they would swell).
    for (unsigned seed : {20261218u, 20261220u}) {
        auto more = build(unpinned, pinned, seed);
        warmUp(*more->store, more->searchCaches);
        ClipGroupingScratch opened;
        firsts.push_back(keystroke(*more->store, more->searchCaches, firstQuery, QDateTime::currentDateTimeUtc(), opened));
    }
    std::sort(firsts.begin(), firsts.end(), [](const Keystroke& a, const Keystroke& b) { return a.total() < b.total(); });
    printFirst("after the history loaded (caches built), median of 3 histories", firsts[firsts.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    // The program's own allocator settings: they decide how many pages a keystroke faults in.
    AllocatorSettings::apply();
    QCoreApplication app(argc, argv);
    Logger::setEchoToStandardError(false);
    // One core: the figures are what one thread of the picker costs.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);
    const bool quick = BenchMode::smoke() || (argc > 1 && QByteArray(argv[1]) == "--quick");  // the largest history only
    run("largest history", 1000, 100);
    if (!quick) run("stress history", 9900, 100);
    std::printf("aims: store search < 2 ms at 1,100 clips, < 5 ms at 10,000; the first (caches built) and the settled "
                "keystroke <= 5 ms at 1,100, <= 30 ms at 10,000; any per-clip cache (word cache, text signatures) < 20 %% "
                "of the text\n");
    return 0;
}
