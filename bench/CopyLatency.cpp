// The built program as a user runs it: the time from another program's copy to the clip being in
// its history, and its whole CPU use while nothing is copied. Runs on an X11 display (make bench).
//
// This process is the other program: it takes the CLIPBOARD itself, so the moment of the copy is
// known to the microsecond (a copying tool's own start-up is not the program's latency), and it
// answers the program's request for the text from its event loop as any program does. The clip
// counts as recorded when the running program lists it: its AI tools server, asked back to back
// from a thread of this process, answers on the program's main thread, which records the copy in
// the same turn that reads it. The program's "Copy event:" log line, written just before the
// clip is recorded, gives the share up to the program's look at the clipboard.
//
// A second run of copies has a program that takes the clipboard and never answers for it take
// it before each copy: the copy that follows is timed the same way.
//
// Idle: a second start with the program's default settings (no tools server), left alone for
// the idle window; its CPU is the scheduler run time of all its threads and children.
#include "BenchMode.h"
#include "ProcessTreeMeter.h"
#include "RunTimeWindow.h"
#include "X11Display.h"
#include "App/QuilloryProcess.h"
#include "App/QuilloryTools.h"
#include "Base/AtomicFile.h"
#include "support/HungClipboardOwner.h"

#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using e2e::QuilloryProcess;
using testing_support::spinUntil;

namespace {

void pause(int ms) { spinUntil([] { return false; }, ms); }

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

using Endpoint = e2e::ToolsEndpoint;
using e2e::newestClip;

// The moments of the program's "Copy event:" lines, in milliseconds since the epoch.
std::vector<qint64> copyEventTimes(const QString& log) {
    static const QRegularExpression line(QStringLiteral(R"(^(\S+) (\S+) \[[^\]]*\] info: Copy event: )"),
                                         QRegularExpression::MultilineOption);
    std::vector<qint64> out;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        const QDateTime at = QDateTime::fromString(m.captured(1) + u'T' + m.captured(2), Qt::ISODateWithMs);
        if (at.isValid()) out.push_back(at.toMSecsSinceEpoch());
    }
    return out;
}

struct Copy {
    qint64 atMs = 0;          // wall clock, for the log's times
    double listedMs = -1;     // the copy to the clip listed; -1 when it never was
};

// Takes the clipboard with a new text and asks the program, from a thread of its own, for its
// newest clip until it is that text.
Copy copyAndWait(const Endpoint& endpoint, const QString& text) {
    Copy copy;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> copiedAt{-1};
    double listedMs = -1;
    std::unique_ptr<QThread> asker(QThread::create([&] {
        while (copiedAt.load() < 0) std::this_thread::yield();
        while (clock.nsecsElapsed() - copiedAt.load() < 3000000000LL)
            if (newestClip(endpoint) == text) {
                listedMs = double(clock.nsecsElapsed() - copiedAt.load()) / 1e6;
                return;
            }
    }));
    asker->start();
    copy.atMs = QDateTime::currentMSecsSinceEpoch();
    copiedAt.store(clock.nsecsElapsed());
    QGuiApplication::clipboard()->setText(text);
    // The program asks this process for the text: the event loop answers while we wait.
    spinUntil([&] { return asker->isFinished(); }, 5000);
    asker->wait();
    copy.listedMs = listedMs;
    return copy;
}


bool reportLatency(const std::vector<Copy>& copies, const std::vector<qint64>& events, const char* setting) {
    std::vector<double> listed, seen;
    int missed = 0;
    for (size_t i = 0; i < copies.size(); ++i) {
        if (copies[i].listedMs < 0) ++missed;
        else listed.push_back(copies[i].listedMs);
        if (i < events.size()) seen.push_back(double(events[i] - copies[i].atMs));
    }
    if (listed.empty()) {
        std::printf("copy -> clip in the history: no copy of %zu reached the history\n", copies.size());
        return false;
    }
    std::printf("copy -> clip in the history of the running program%s, over %zu copies: median %.1f ms, p90 %.1f ms, "
                "max %.1f ms (aim: median ≤ 15 ms)%s\n",
                setting, listed.size(), percentile(listed, 0.5), percentile(listed, 0.9), percentile(listed, 1.0),
                missed ? qPrintable(QStringLiteral("; %1 copies never reached it").arg(missed)) : "");
    if (!seen.empty())
        std::printf("  of which up to its \"Copy event:\" log line (ms clock): median %.0f ms, p90 %.0f ms\n",
                    percentile(seen, 0.5), percentile(seen, 0.9));
    if (events.size() != copies.size())
        std::printf("  the program logged %zu copy events for %zu copies\n", events.size(), copies.size());
    return missed == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (!onX11Display()) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int copies = BenchMode::pick(100, 5);
    const int idleMs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) * 1000 : BenchMode::pick(60000, 2000);
    QTemporaryDir root;

    {
        // The copy road alone: the popup stays shut ("actions on copy" off), so the turn that
        // reads a copy only records it.
        const QString folder = root.filePath(QStringLiteral("latency"));
        QuilloryProcess quillory(folder, {{QStringLiteral("didShowOnboarding"), true},
                                          {QStringLiteral("mcpEnabled"), true},
                                          {QStringLiteral("actionsCopyShortcut"), QStringLiteral("off")}});
        if (!quillory.started() || !quillory.waitUntilWatching()) {
            std::fprintf(stderr, "Quillory did not start\n");
            return 1;
        }
        const auto endpoint = e2e::toolsEndpointOf(quillory, folder);
        if (!endpoint || !newestClip(*endpoint)) {
            std::fprintf(stderr, "Quillory's AI tools server did not answer\n");
            return 1;
        }
        std::vector<Copy> timed;
        for (int i = 0; i < copies; ++i) {
            pause(50 + int(QRandomGenerator::global()->bounded(150)));  // no lock-step with any timer of the program
            timed.push_back(copyAndWait(*endpoint, QStringLiteral("latency copy %1 of the quick brown fox").arg(i)));
        }
        const QString log = quillory.log();
        const qsizetype watching = log.lastIndexOf(QStringLiteral("Watching the clipboard from change"));
        bool ok = reportLatency(timed, copyEventTimes(log.mid(watching)), "");

        // The same, with a program that never answers holding the clipboard before each copy.
        const qsizetype hungFrom = quillory.log().size();
        std::vector<Copy> behindHung;
        for (int i = 0; i < copies && ok; ++i) {
            QProcess owner;
            if (!testing_support::startHungClipboardOwner(owner)) {
                std::fprintf(stderr, "the hung clipboard owner did not start\n");
                return 1;
            }
            pause(50 + int(QRandomGenerator::global()->bounded(150)));
            behindHung.push_back(copyAndWait(*endpoint, QStringLiteral("copy %1 after a hung owner, of the quick brown fox").arg(i)));
            spinUntil([&] { return owner.state() == QProcess::NotRunning; }, 5000);  // it lets go when the copy takes over
        }
        ok = ok && reportLatency(behindHung, copyEventTimes(quillory.log().mid(hungFrom)), " with a hung owner before each copy");
        quillory.terminate();
        if (!ok) return 1;
    }

    // Idle, as a user runs it: the default settings, nobody copies.
    const QString folder = root.filePath(QStringLiteral("idle"));
    QuilloryProcess quillory(folder, {{QStringLiteral("didShowOnboarding"), true}});
    if (!quillory.started() || !quillory.waitUntilWatching()) {
        std::fprintf(stderr, "Quillory did not start\n");
        return 1;
    }
    // Past what the start sets going: the speech warm-up runs 3 s after it.
    quillory.waitForLog(QStringLiteral("Dictation warm-up: "), 1, 30000);
    pause(BenchMode::pick(5000, 500));
    RunTimeWindow window;
    QElapsedTimer wall;
    wall.start();
    window.sample(ProcessTreeMeter(quillory.pid()).threadRunTimes());
    while (wall.elapsed() < idleMs) {
        pause(int(std::min<qint64>(1000, idleMs - wall.elapsed())));
        window.sample(ProcessTreeMeter(quillory.pid()).threadRunTimes());
    }
    const double ns = double(wall.nsecsElapsed());
    std::printf("idle CPU of the running program over %.0f s (scheduler run time of all its threads): %.4f %% of a "
                "core (aim: ≤ 0.02 %%)%s\n",
                ns / 1e9, 100.0 * double(window.spentNanoseconds()) / ns,
                window.endedThreads() ? qPrintable(QStringLiteral("; %1 threads ended meanwhile").arg(window.endedThreads()))
                                      : "");
    quillory.terminate();
    return 0;
}
