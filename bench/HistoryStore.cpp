// History store figures at 100, 1,000, 10,000 and 50,000 clips of the fixture's mix (about
// 3 KB a clip, a few up to 100 KB, some pinned, some images with recognised text):
//  - load: building the store from "history.json" on the main thread, wall time and the
//    process's processor time;
//  - CPU per copy: the whole process's processor time (every thread, user and system, from
//    getrusage) from recording one new copy until its save is on disk. The first copy after
//    start is shown apart: its save is the one that encodes every clip;
//  - the main thread's own wall time for recording the copy and handing its save over;
//  - resident memory after the copies.
#include "BenchMode.h"
#include "HistoryFixture.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "Platform/Logger.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

namespace {

double ms(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }

// Processor time of every thread of this process so far, user and system.
double processCpuMs() {
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The system (kernel) part of it alone.
double systemCpuMs() {
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return ms(usage.ru_stime);
}

double residentMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double loadMs = 0;
    double firstCopyCpuMs = 0;
    double copyCpuMs = 0;
};

Figures run(int unpinned) {
    const int pinned = std::max(1, unpinned / 100);
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).filePath(QStringLiteral("Quillory"));
    const qint64 fileBytes = HistoryFixture::writeHistory(base, unpinned, pinned, unsigned(unpinned));
    SystemClock clock;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    std::printf("%6d clips (+%d pinned), history.json %.1f MB\n", unpinned, pinned, double(fileBytes) / 1e6);

    Figures f;
    // Loads after the first find the file in the page cache, as a restart does.
    std::vector<double> loads, loadCpus;
    const int loadRuns = unpinned >= 50000 ? 1 : 3;
    for (int i = 0; i < loadRuns; ++i) {
        const double cpu = processCpuMs();
        QElapsedTimer t;
        t.start();
        ClipboardHistoryStore store({.baseURL = base, .maxItems = unpinned}, clock, defaults, searchCaches);
        loads.push_back(double(t.nsecsElapsed()) / 1e6);
        loadCpus.push_back(processCpuMs() - cpu);
        store.flush();
    }
    f.loadMs = median(loads);
    std::printf("  load:          %8.1f ms (process CPU %.1f ms), median of %d\n", f.loadMs, median(loadCpus), loadRuns);

    ClipboardHistoryStore store({.baseURL = base, .maxItems = unpinned}, clock, defaults, searchCaches);
    HistoryFixture::Generator g(7);
    // One new copy at a time, saved before the next, as copies a few seconds apart are.
    std::vector<double> cpus, systems, mains;
    const int copies = 21;
    for (int i = 0; i < copies; ++i) {
        const QString text = g.prose(g.between(40, 400)) + QStringLiteral(" copy %1").arg(i);
        const double cpu = processCpuMs();
        const double system = systemCpuMs();
        QElapsedTimer t;
        t.start();
        store.recordText(text, std::nullopt, QStringLiteral("Editor"), QStringLiteral("org.gnome.TextEditor"),
                         QDateTime::currentDateTimeUtc());
        store.persistNow();  // what the save timer runs
        mains.push_back(double(t.nsecsElapsed()) / 1e6);
        store.flush();
        cpus.push_back(processCpuMs() - cpu);
        systems.push_back(systemCpuMs() - system);
    }
    f.firstCopyCpuMs = cpus.front();
    f.copyCpuMs = median(std::vector<double>(cpus.begin() + 1, cpus.end()));
    std::printf("  CPU per copy:  %8.1f ms median of %d, of it %.1f ms in the kernel (first copy after start %.1f ms)\n",
                f.copyCpuMs, copies - 1, median(std::vector<double>(systems.begin() + 1, systems.end())),
                f.firstCopyCpuMs);
    std::printf("  main thread:   %8.2f ms median per copy (record and hand the save over)\n", median(mains));
    std::printf("  resident:      %8.0f MB\n", residentMB());
    return f;
}

// A history.json far over the cap (as an older build or a raised and lowered limit leaves
// it): how long the start takes and whether the newest clips are the ones kept.
void oversized(int inFile, int cap) {
    QTemporaryDir dir;
    const QString base = QDir(dir.path()).filePath(QStringLiteral("Quillory"));
    const qint64 fileBytes = HistoryFixture::writeHistory(base, inFile, 0, 99);
    SystemClock clock;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    const double cpu = processCpuMs();
    QElapsedTimer t;
    t.start();
    ClipboardHistoryStore store({.baseURL = base, .maxItems = cap}, clock, defaults, searchCaches);
    const double loadMs = double(t.nsecsElapsed()) / 1e6;
    const double loadCpu = processCpuMs() - cpu;
    // The fixture's clips are a minute apart, the newest a minute ago.
    const qint64 newestAge = store.items().isEmpty() ? -1 : store.items().first().lastCopied.secsTo(QDateTime::currentDateTimeUtc());
    store.flush();
    std::printf("oversized history.json: %d clips (%.1f MB) with a cap of %d: start %.1f ms (process CPU %.1f ms), "
                "%lld clips kept, the newest %lld s old\n",
                inFile, double(fileBytes) / 1e6, cap, loadMs, loadCpu, (long long)store.items().size(),
                (long long)newestAge);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Logger::setEchoToStandardError(false);
    // Sizes given on the command line replace the usual four.
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        if (const int n = std::atoi(argv[i]); n > 0) counts.push_back(n);
    if (counts.empty())
        counts = BenchMode::smoke() ? std::vector<int>{100, 1000} : std::vector<int>{100, 1000, 10000, 50000};
    std::vector<std::pair<int, Figures>> all;
    for (const int count : counts) all.emplace_back(count, run(count));
    if (argc == 1) oversized(BenchMode::pick(50000, 2000), 1000);
    std::printf("\nCPU per copy:");
    for (const auto& [count, f] : all) std::printf("  %d clips %.1f ms", count, f.copyCpuMs);
    std::printf("\n");
    for (const auto& [count, f] : all)
        if (count == 10000)
            std::printf("at 10,000 clips: load %.1f ms (aim <= 150), CPU per copy %.1f ms (aim <= 30)\n", f.loadMs,
                        f.copyCpuMs);
    return 0;
}
