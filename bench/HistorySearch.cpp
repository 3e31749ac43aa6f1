// History search figures over the largest history the settings allow (1,000 unpinned clips
// and 100 pinned) and a 10,000-clip stress history: the store's search for a word, and one
// settled keystroke of the picker (the store's search, a type filter, the ranking without a
// query vector over the whole history, and grouping plus rows of the filtered list) for
// queries of 1, 3 and 8 characters; and the memory of the per-clip caches (words, text
// signatures).
#include "BenchMode.h"
#include "HistoryFixture.h"

#include "Clipboard/CaselessFinder.h"
#include "Clipboard/ClipGrouping.h"
#include "Clipboard/SemanticSearchRanking.h"
#include "Clipboard/TextSignatureCache.h"
#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sched.h>

namespace {

using namespace HistoryFixture;

void run(const char* name, int unpinned, int pinned) {
    auto h = build(unpinned, pinned, 20261216);
    ClipboardHistoryStore& store = *h->store;
    const QList<ClipItem> items = store.items();
    std::printf("%s: %lld clips, %.1f MB of text (%.1f KB a clip)\n", name, (long long)items.size(),
                double(h->textBytes) / 1e6, double(h->textBytes) / 1e3 / double(items.size()));

    Generator g(99);
    std::vector<qint64> searches;
    QElapsedTimer t;
    for (int i = 0; i < 61; ++i) {
        const QString w = g.word();
        t.start();
        const auto found = store.search(w);
        const qint64 spent = t.nsecsElapsed();
        Q_UNUSED(found);
        if (i == 0) std::printf("  first store search (text signatures not built yet): %7.2f ms\n", double(spent) / 1e6);
        else searches.push_back(spent);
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
                if (const auto* text = clip.content.asText()) found += finder.isInKept(text->plain);
            phrases.push_back(t.nsecsElapsed());
            Q_UNUSED(found);
        }
        const auto p = sortedMs(phrases);
        std::printf("  phrase test over every clip, %d characters: median %7.2f ms, p95 %7.2f ms\n", length, median(p),
                    p95(p));
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool cold = true;
    for (const int length : {1, 3, 8}) {
        std::vector<qint64> keystrokes;
        qint64 parts[4] = {0, 0, 0, 0};
        for (int i = 0; i < 20; ++i) {
            QString query;
            while (query.size() < length) query = g.proseWord();
            query = query.left(length);
            t.start();
            const QList<ClipItem> searched = store.search(query);
            QList<ClipItem> filtered;
            for (const ClipItem& clip : searched)
                if (clip.kind != ClipKind::image) filtered.append(clip);
            const qint64 afterSearch = t.nsecsElapsed();
            const auto ranked = SemanticSearchRanking::rank(items, query, std::nullopt, {}, now);
            const qint64 afterRank = t.nsecsElapsed();
            const auto entries = ClipGrouping::organize(filtered, {});
            const qint64 afterGroups = t.nsecsElapsed();
            const auto rows = ClipGrouping::rows(entries, {}, true);
            const qint64 spent = t.nsecsElapsed();
            if (!cold) {
                parts[0] += afterSearch;
                parts[1] += afterRank - afterSearch;
                parts[2] += afterGroups - afterRank;
                parts[3] += spent - afterGroups;
            }
            if (cold) {
                std::printf("  first keystroke (word cache empty): %7.2f ms\n", double(spent) / 1e6);
                cold = false;
                continue;
            }
            keystrokes.push_back(spent);
            Q_UNUSED(ranked);
            Q_UNUSED(rows);
        }
        const auto k = sortedMs(keystrokes);
        const double runs = double(keystrokes.size()) * 1e6;
        std::printf("  settled keystroke, %d character%s: median %7.2f ms, p95 %7.2f ms (mean: search and filter %.2f, "
                    "rank %.2f, grouping %.2f, rows %.2f)\n",
                    length, length == 1 ? " " : "s", median(k), p95(k), double(parts[0]) / runs,
                    double(parts[1]) / runs, double(parts[2]) / runs, double(parts[3]) / runs);
    }
    const qint64 cache = ClipGrouping::cacheBytes();
    std::printf("  word cache: %.2f MB, %.1f %% of the text\n", double(cache) / 1e6,
                100.0 * double(cache) / double(h->textBytes));
    const qint64 signatures = TextSignatureCache::bytes();
    std::printf("  text signature cache: %.2f MB, %.1f %% of the text (%lld texts)\n", double(signatures) / 1e6,
                100.0 * double(signatures) / double(h->textBytes), (long long)TextSignatureCache::size());
}

}  // namespace

int main(int argc, char** argv) {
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
    std::printf("aims: store search < 2 ms at 1,100 clips, < 5 ms at 10,000; settled keystroke < 5 ms at 1,100, "
                "< 30 ms at 10,000; any per-clip cache (word cache, text signatures) < 20 %% of the text\n");
    return 0;
}
