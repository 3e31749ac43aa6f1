// Typing into the history picker: 20 characters at 30 ms intervals, then a pause, over the
// 1,100-clip and the 10,000-clip history, in the plain list and in Groups mode. Prints the
// longest stall of the main thread while typing and settling, and the time from the last key
// to the settled list (search done, groups landed).

#include "BenchMode.h"
#include "HistoryFixture.h"

#include "History/HistoryPickerModel.h"
#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

Run typeOnce(HistoryFixture::History& h, bool groups) {
    HistoryPickerHost host;
    host.typeTag = [](const ClipItem& c) { return c.content.isImage() ? QStringLiteral("Image") : QStringLiteral("Text"); };
    HistoryPickerModel model(*h.store, h.defaults, host, h.clock, HistoryPickerModel::Work::background);
    model.start();
    QElapsedTimer clock;
    clock.start();
    Run warmup;
    if (groups) model.setTypeFilter(HistoryPickerModel::kGroups);
    spin([&] { return !model.isSettling(); }, warmup, clock);

    Run run;
    qint64 lastKey = 0;
    int typed = 0;
    QTimer keys;
    keys.setTimerType(Qt::PreciseTimer);
    keys.setInterval(30);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        const QString c = kQuery.mid(typed, 1);
        if (!model.handleKey({Qt::Key_A, c, {}, false})) model.setSearch(kQuery.left(typed + 1));
        lastKey = clock.nsecsElapsed();
        if (++typed == kQuery.size()) keys.stop();
    });
    keys.start();
    qint64 settledAt = 0;
    spin(
        [&] {
            if (typed < kQuery.size()) return false;
            if (model.list().debouncedSearch() != kQuery || model.isSettling()) return false;
            settledAt = clock.nsecsElapsed();
            return true;
        },
        run, clock);
    run.settleMs = double(settledAt - lastKey) / 1e6;
    return run;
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
    QCoreApplication app(argc, argv);
    Logger::setEchoToStandardError(false);
    const bool quick = BenchMode::smoke() || (argc > 1 && QByteArray(argv[1]) == "--quick");  // the 1,100-clip history only
    measure("largest history", 1000, 100);
    if (!quick) measure("stress history", 9900, 100);
    std::printf("aims: stall under 16 ms in both; settled under 80 ms at 1,100 clips (the 70 ms settle included), "
                "under 120 ms at 10,000\n");
    return 0;
}
