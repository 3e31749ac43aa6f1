// Typing into the history picker: 20 characters at 30 ms intervals, then a pause, over the
// 1,100-clip and the 10,000-clip history, in the plain list and in Groups mode. Prints the
// longest stall of the main thread while typing and settling, and the time from the last key
// to the settled list (search done, groups landed).
// First, the first search after the history loads (a word typed, then Groups mode chosen),
// through the picker's model as the view drives it, with search by meaning on (the ranking
// without vectors runs too): on a history just built, once after the search caches were built
// on a worker, as the program does when the history loads, and once on another history before
// any were built.

#include "BenchMode.h"
#include "HistoryFixture.h"

#include "Base/AllocatorSettings.h"
#include "Base/PoolTask.h"
#include "Clipboard/HistorySearchWarmup.h"
#include "Clipboard/SemanticSearchRanking.h"
#include "Clipboard/TextSignatureCache.h"
#include "History/HistoryPickerListModel.h"
#include "History/HistoryPickerModel.h"
#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

const QString kQuery = QStringLiteral("the state of the wor");  // 20 characters

struct Run {
    double longestStallMs = 0;     // wall time of the longest turn of the event loop
    double longestCpuStallMs = 0;  // the main thread's own processor time in its busiest turn
    double settleMs = 0;
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Spins the event loop without waiting until `done` holds, noting the longest turn: a turn
// lasts as long as the work it ran (a key, a landing, a timer). On a busy machine the wall time
// also holds the time the thread waited for a processor, so its own processor time is noted too.
template <typename F>
void spin(F done, Run& run, QElapsedTimer& clock) {
    qint64 last = clock.nsecsElapsed();
    double lastCpu = threadCpuMs();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 now = clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        run.longestStallMs = std::max(run.longestStallMs, double(now - last) / 1e6);
        run.longestCpuStallMs = std::max(run.longestCpuStallMs, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    }
}

// Types `word`, a key every 30 ms, then spins until `done` holds. Gives the last key's time.
template <typename F>
qint64 typeWord(HistoryPickerModel& model, const QString& word, Run& run, QElapsedTimer& clock, F done) {
    qint64 lastKey = 0;
    int typed = 0;
    QTimer keys;
    keys.setTimerType(Qt::PreciseTimer);
    keys.setInterval(30);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (!model.handleKey({Qt::Key_A, word.mid(typed, 1), {}, false})) model.setSearch(word.left(typed + 1));
        lastKey = clock.nsecsElapsed();
        if (++typed == word.size()) keys.stop();
    });
    keys.start();
    spin([&] { return typed == word.size() && done(); }, run, clock);
    return lastKey;
}

Run typeOnce(HistoryFixture::History& h, bool groups) {
    HistoryPickerHost host;
    host.typeTag = [](const ClipItem& c) { return c.content.isImage() ? QStringLiteral("Image") : QStringLiteral("Text"); };
    HistoryPickerModel model(*h.store, h.searchCaches, h.defaults, host, h.clock, HistoryPickerModel::Work::background);
    model.start();
    QElapsedTimer clock;
    clock.start();
    Run warmup;
    if (groups) model.setTypeFilter(HistoryPickerModel::kGroups);
    spin([&] { return !model.isSettling(); }, warmup, clock);

    Run run;
    qint64 settledAt = 0;
    const qint64 lastKey = typeWord(model, kQuery, run, clock, [&] {
        if (model.list().debouncedSearch() != kQuery || model.isSettling()) return false;
        settledAt = clock.nsecsElapsed();
        return true;
    });
    run.settleMs = double(settledAt - lastKey) / 1e6;
    return run;
}

// The ranking the program's meaning search gives when it has no vectors: keyword hits only,
// worked out on the pool.
HistoryPickerHost::Rank keywordRanking(TextSignatureCache& signatures) {
    return [&signatures](QString query, QList<ClipItem> items,
                         std::vector<bool> hits) -> QCoro::Task<std::optional<QList<ClipItem>>> {
        auto job = [items = std::move(items), query, hits = std::move(hits), now = QDateTime::currentDateTimeUtc(),
                    &signatures] {
            return SemanticSearchRanking::rank(items, query, std::nullopt, {}, now, signatures, hits);
        };
        QList<ClipItem> ranked = co_await onPool(std::move(job));
        co_return ranked;
    };
}

struct First {
    double warmupMs = -1;  // the caches' build on the worker, when it ran
    double listMs = 0;     // last key to the settled list, the 70 ms settle included
    double rankedMs = 0;   // last key to the ranking's landing
    double groupsMs = 0;   // Groups mode chosen to the groups landed
};

const QString kFirstWord = QStringLiteral("state");

// A word typed into a picker opened on a history just built (one settled search, as the keys
// come faster than the settle), then Groups mode chosen.
First firstKeystroke(int unpinned, int pinned, unsigned seed, bool warm) {
    auto h = HistoryFixture::build(unpinned, pinned, seed);
    h->defaults.set(QStringLiteral("historySemanticSearch"), true);
    QThreadPool queue;
    queue.setMaxThreadCount(1);
    queue.setThreadPriority(QThread::LowPriority);
    HistorySearchWarmup warmup(*h->store, h->searchCaches, queue);
    QElapsedTimer clock;
    clock.start();
    Run ignored;
    First out;
    if (warm) {
        warmup.start();
        spin([&] { return warmup.isWarm(); }, ignored, clock);
        out.warmupMs = double(clock.nsecsElapsed()) / 1e6;
    }
    HistoryPickerHost host;
    host.typeTag = [](const ClipItem& c) { return c.content.isImage() ? QStringLiteral("Image") : QStringLiteral("Text"); };
    host.rank = keywordRanking(h->searchCaches.signatures());
    HistoryPickerModel model(*h->store, h->searchCaches, h->defaults, host, h->clock, HistoryPickerModel::Work::background);
    model.start();
    spin([&] { return !model.isSettling(); }, ignored, clock);
    bool ranked = false;
    QObject::connect(&model.list(), &HistoryPickerListModel::rankingLanded, [&] { ranked = true; });

    qint64 listAt = 0;
    const qint64 lastKey = typeWord(model, kFirstWord, ignored, clock, [&] {
        if (model.list().debouncedSearch() != kFirstWord) return false;
        if (!listAt && !model.isSettling()) listAt = clock.nsecsElapsed();
        return listAt && ranked;
    });
    out.listMs = double(listAt - lastKey) / 1e6;
    out.rankedMs = double(clock.nsecsElapsed() - lastKey) / 1e6;

    const qint64 chosen = clock.nsecsElapsed();
    model.setTypeFilter(HistoryPickerModel::kGroups);
    spin([&] { return !model.isSettling(); }, ignored, clock);
    out.groupsMs = double(clock.nsecsElapsed() - chosen) / 1e6;
    return out;
}

void measureFirst(const char* name, int unpinned, int pinned) {
    const double settle = HistoryPickerListModel::kSettleSeconds * 1e3;
    const auto print = [&](const char* when, const First& f) {
        std::printf("%s (%d clips), first search %s: last key to settled list %.1f ms (work after the %.0f ms settle "
                    "%.1f ms), to the ranking %.1f ms (work %.1f); Groups mode chosen to groups shown %.1f ms\n",
                    name, unpinned + pinned, when, f.listMs, settle, f.listMs - settle, f.rankedMs, f.rankedMs - settle,
                    f.groupsMs);
    };
    // Three histories, each new to the caches; the figures are the medians of each.
    std::vector<First> runs;
    for (unsigned seed : {20261218u, 20261220u, 20261221u}) runs.push_back(firstKeystroke(unpinned, pinned, seed, true));
    const auto middle = [&](double First::*field) {
        std::vector<double> v;
        for (const First& f : runs) v.push_back(f.*field);
        std::sort(v.begin(), v.end());
        return v[1];
    };
    First warm;
    warm.warmupMs = middle(&First::warmupMs);
    warm.listMs = middle(&First::listMs);
    warm.rankedMs = middle(&First::rankedMs);
    warm.groupsMs = middle(&First::groupsMs);
    std::printf("%s (%d clips), search caches built on a worker after the load in %.1f ms (median of 3 histories)\n",
                name, unpinned + pinned, warm.warmupMs);
    print("after the history loaded (medians of 3)", warm);
    print("before any cache was built", firstKeystroke(unpinned, pinned, 20261219, false));
}

void measure(const char* name, int unpinned, int pinned) {
    auto h = HistoryFixture::build(unpinned, pinned, 20261216);
    for (const bool groups : {false, true}) {
        std::vector<double> stalls, cpuStalls, settles;
        for (int i = 0; i < 3; ++i) {
            const Run r = typeOnce(*h, groups);
            stalls.push_back(r.longestStallMs);
            cpuStalls.push_back(r.longestCpuStallMs);
            settles.push_back(r.settleMs);
        }
        std::sort(settles.begin(), settles.end());
        std::printf("%s (%lld clips), %s: longest main-thread stall %.1f ms (its own processor time %.1f ms); "
                    "last key to settled list %.1f ms (median of 3, worst %.1f)\n",
                    name, static_cast<long long>(h->store->items().size()), groups ? "Groups mode" : "plain list",
                    *std::max_element(stalls.begin(), stalls.end()),
                    *std::max_element(cpuStalls.begin(), cpuStalls.end()), settles[1], settles[2]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    AllocatorSettings::apply();  // as main() does
    QCoreApplication app(argc, argv);
    Logger::setEchoToStandardError(false);
    const bool quick = BenchMode::smoke() || (argc > 1 && QByteArray(argv[1]) == "--quick");  // the 1,100-clip history only
    measureFirst("largest history", 1000, 100);
    if (!quick) measureFirst("stress history", 9900, 100);
    measure("largest history", 1000, 100);
    if (!quick) measure("stress history", 9900, 100);
    std::printf("aims: the first search's work after the settle <= 5 ms at 1,100 clips, <= 30 ms at 10,000; stall "
                "under 16 ms in both; settled under 80 ms at 1,100 clips (the 70 ms settle included), under 120 ms at "
                "10,000\n");
    return 0;
}
