// Latency from another program's copy (xclip) to the watcher's copy event, and the
// watcher's CPU use while nothing is copied. Runs on an X11 display (make bench).
#include "X11Display.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Platform/Logger.h"
#include "Platform/LinuxWorkspace.h"
#include "Platform/Pasteboard.h"
#include "Platform/SystemClock.h"
#include "Platform/X11Pasteboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// The clipboard with its change notice muted: the watcher then sees copies by its poll only.
class PollOnly final : public Pasteboard {
public:
    explicit PollOnly(Pasteboard& inner) : m_inner(inner) {}
    qint64 changeCount() override { return m_inner.changeCount(); }
    std::optional<QStringList> types() override { return m_inner.types(); }
    std::optional<QByteArray> data(const QString& type) override { return m_inner.data(type); }
    std::optional<QString> string(const QString& type) override { return m_inner.string(type); }
    bool write(const QList<PasteboardItem>& items) override { return m_inner.write(items); }

private:
    Pasteboard& m_inner;
};

struct Road {
    std::vector<double> latencies;  // xclip's start to the copy event
    std::vector<double> watcherShare;  // the change notice to the copy event
    int missed = 0;
    int repeated = 0;  // events for a copy already reported
};

// Copies `copies` texts with xclip at random moments of the poll interval and times the events.
Road measure(Pasteboard& pasteboard, Workspace& workspace, int copies, QElapsedTimer& sinceNotice, const char* tag) {
    Road road;
    SystemClock clock;
    PasteboardWatcher watcher(pasteboard, workspace, clock);
    QString lastText;
    QElapsedTimer sinceCopy;
    double lastLatency = -1;
    QObject::connect(&watcher, &PasteboardWatcher::copied, [&](const CopyEvent& event) {
        if (event.text == lastText) ++road.repeated;
        lastText = event.text;
        lastLatency = double(sinceCopy.nsecsElapsed()) / 1e6;
        road.watcherShare.push_back(double(sinceNotice.nsecsElapsed()) / 1e6);
    });
    watcher.start();
    for (int i = 0; i < copies; ++i) {
        const QString text = QStringLiteral("benchmark copy %1 %2").arg(QLatin1String(tag)).arg(i);
        // Users copy at any moment of the poll interval; don't lock the copies to the polls.
        QElapsedTimer pause;
        pause.start();
        const int offsetMs = int(QRandomGenerator::global()->bounded(200));
        while (pause.elapsed() < offsetMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        lastLatency = -1;
        QProcess xclip;
        sinceCopy.start();
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        xclip.write(text.toUtf8());
        xclip.closeWriteChannel();
        QElapsedTimer deadline;
        deadline.start();
        while (lastText != text && deadline.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (lastText == text)
            road.latencies.push_back(lastLatency);
        else
            ++road.missed;
        xclip.waitForFinished(1000);
    }
    return road;
}

bool report(const Road& road, int copies, const char* name, const char* aim) {
    if (road.latencies.empty()) {
        std::printf("%s: no event arrived for %d copies\n", name, copies);
        return false;
    }
    std::printf("%s, copy -> event latency over %zu xclip copies: median %.1f ms, p95 %.1f ms (aim: %s)%s\n", name,
                road.latencies.size(), percentile(road.latencies, 0.5), percentile(road.latencies, 0.95), aim,
                road.missed ? qPrintable(QStringLiteral("; %1 copies never arrived").arg(road.missed)) : "");
    std::printf("  of which from the clipboard's change notice to the event: median %.1f ms, p95 %.1f ms\n",
                percentile(road.watcherShare, 0.5), percentile(road.watcherShare, 0.95));
    if (road.repeated) std::printf("  %d copies were reported more than once\n", road.repeated);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (!onX11Display()) return 1;
    Logger::setEchoToStandardError(false);
    const int copies = 50;
    const int idleSeconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 30;

    // The moment X tells us of the new owner, to split the latency into the copying program's
    // start-up and the watcher's own share. Connected first, so it runs before the watcher's look.
    QElapsedTimer sinceNotice;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] { sinceNotice.start(); });
    X11Pasteboard general(QGuiApplication::clipboard());  // listen to the clipboard from now on
    LinuxWorkspace workspace(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    PollOnly pollOnly(general);

    const Road notice = measure(general, workspace, copies, sinceNotice, "notice");
    const Road poll = measure(pollOnly, workspace, copies, sinceNotice, "poll");
    const bool ok = report(notice, copies, "change-notice road", "median < 40 ms");
    report(poll, copies, "poll road (the fallback)", "median < 110 ms");
    if (!ok) return 1;

    SystemClock clock;
    PasteboardWatcher watcher(general, workspace, clock);
    // As the program runs it with history recording on: the hand-off check rides on the poll.
    watcher.remoteWatchEnabled = true;
    watcher.start();
    // Idle: the watcher polls, nobody copies.
    if (qEnvironmentVariableIsSet("QUILLORY_BENCH_NO_WATCHER")) watcher.stop();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle;
    QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const double seconds = double(wall.elapsed()) / 1000.0;
    std::printf("idle watcher CPU over %.0f s: %.3f %% of a core (aim: < 0.1 %%)\n", seconds, 100.0 * cpu / seconds);
    return 0;
}
