// Time from another program's copy (xclip) to Quillory's popup being mapped, over 30 copies,
// and Quillory's memory after start and after 1,000 copies. Runs the built program on
// an X11 display (make bench). It fails when a copy showed no popup or fewer copies reached the
// history than were made: then its figures measure nothing.
#include "BenchMode.h"
#include "ProcessTreeMeter.h"
#include "X11Display.h"
#include "Base/AtomicFile.h"
#include "Clipboard/ClipItem.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// The program's memory with every process it started: pages counted once (as root) and PSS.
QString memoryOf(qint64 pid) {
    const ProcessTreeMeter meter(pid);
    const QString pss = QStringLiteral("PSS %1 MB").arg(double(meter.pssBytes()) / (1024.0 * 1024.0), 0, 'f', 1);
    const auto once = meter.pageOnceBytes();
    return once ? QStringLiteral("page-once %1 MB, ").arg(double(*once) / (1024.0 * 1024.0), 0, 'f', 1) + pss : pss;
}

// Whether a managed window of the process is mapped and at least popup-sized.
bool popupMapped(Display* display, qint64 pid) {
    static const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    static const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success || !data)
        return false;
    bool mapped = false;
    const auto* windows = reinterpret_cast<Window*>(data);
    for (unsigned long i = 0; i < count && !mapped; ++i) {
        unsigned char* p = nullptr;
        unsigned long n = 0;
        if (XGetWindowProperty(display, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &p) !=
                Success || !p)
            continue;
        const bool ours = n == 1 && qint64(*reinterpret_cast<unsigned long*>(p)) == pid;
        XFree(p);
        if (!ours) continue;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, windows[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width >= 200 && attributes.height >= 60)
            mapped = true;
    }
    XFree(data);
    return mapped;
}

void copy(const QByteArray& text) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip.waitForStarted();
    xclip.write(text);
    xclip.closeWriteChannel();
    xclip.waitForFinished(5000);  // xclip forks to keep the selection; the parent ends at once
}

bool waitFor(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) return false;
        QThread::usleep(1000);
    }
    return true;
}

qint64 startProcess(QProcess& process, const QString& program, const QStringList& arguments, const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QDir().mkpath(root + QStringLiteral("/runtime"));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForStarted(5000) ? process.processId() : 0;
}

// How many of `made` the history kept on the way out: the program saves it when it ends.
int recordedOf(const QString& historyFile, const QStringList& made) {
    const auto kept = ClipItem::decodeList(AtomicFile::read(historyFile));
    if (!kept) return -1;
    QSet<QString> texts;
    for (const ClipItem& item : *kept)
        if (const auto* text = item.content.asText()) texts.insert(text->plain);
    int found = 0;
    for (const QString& text : made) found += texts.contains(text) ? 1 : 0;
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (!onX11Display()) return 1;
    const int timedCopies = BenchMode::pick(30, 3);
    const int memoryCopies = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : BenchMode::pick(1000, 10);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;

    QTemporaryDir quilloryRoot;
    {
        UserDefaults defaults(quilloryRoot.filePath(QStringLiteral("config/Quillory/defaults.json")));
        defaults.set(QStringLiteral("didShowOnboarding"), true);
        defaults.set(QStringLiteral("popupStaySeconds"), 1.0);  // the shortest stay, so copies follow quickly
        defaults.set(QStringLiteral("historyMaxItems"), qint64(1000));
    }
    QProcess quillory;
    const qint64 pid = startProcess(quillory, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Quillory")),
                                    {}, quilloryRoot.path());
    if (!pid) {
        std::fprintf(stderr, "Quillory did not start.\n");
        return 1;
    }
    QThread::sleep(3);  // it settles: windows, tray icon, first clipboard read
    const QString quilloryStart = memoryOf(pid);

    std::vector<double> latencies;
    QStringList made;
    int missed = 0;
    for (int i = 0; i < timedCopies; ++i) {
        waitFor([&] { return !popupMapped(display, pid); }, 5000);  // the last popup has gone
        QThread::msleep(100);
        QElapsedTimer timer;
        timer.start();
        made << QStringLiteral("timed copy %1 teh cat sat").arg(i);
        copy(made.back().toUtf8());
        if (waitFor([&] { return popupMapped(display, pid); }, 3000))
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        else
            ++missed;
    }
    for (int i = 0; i < memoryCopies; ++i) {
        made << QStringLiteral("copy number %1: the quick brown fox jumps over the lazy dog").arg(i);
        copy(made.back().toUtf8());
        QThread::msleep(220);  // longer than one poll of the watcher, so each copy is seen
    }
    QThread::sleep(2);
    const QString quilloryAfter = memoryOf(pid);

    quillory.terminate();
    if (!quillory.waitForFinished(10000)) quillory.kill();
    XCloseDisplay(display);
    // The history keeps the newest 1,000.
    const int expected = std::min<int>(int(made.size()), 1000);
    const int recorded = recordedOf(quilloryRoot.filePath(QStringLiteral("data/Quillory/history.json")), made.mid(made.size() - expected));

    if (latencies.empty()) {
        std::printf("copy to popup: no popup was seen in %d copies\n", timedCopies);
    } else {
        std::printf("copy to popup over %zu copies: median %.0f ms, p95 %.0f ms, max %.0f ms (aim: p95 under 120 ms)\n",
                    latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 1.0));
    }
    std::printf("Quillory memory: %s after start, %s after %d copies (%d of the newest %d in its history)\n",
                qPrintable(quilloryStart), qPrintable(quilloryAfter), memoryCopies, recorded, expected);
    bool measured = true;
    if (missed) {
        std::fprintf(stderr, "%d of %d copies showed no popup within 3 s\n", missed, timedCopies);
        measured = false;
    }
    if (recorded != expected) {
        std::fprintf(stderr, "the history holds %d of the newest %d copies made\n", recorded, expected);
        measured = false;
    }
    return measured ? 0 : 1;
}
