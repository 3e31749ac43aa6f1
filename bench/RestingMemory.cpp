// Resting cost as a user's system monitor and the kernel count it: the built program and CopyQ
// side by side on the same X server, each with every process it started. Memory as the tree's
// proportional set size (PSS) and as its physical pages counted once (as root), after start,
// after 1,000 copies made with xclip and 60 s later, with the ratios; both keep 1,000 items.
// CPU over those 60 s as the tree's scheduler run time, in percent of one core. Then Quillory
// alone dictates once from a private sound server, and its figure 5 s and 70 s after the
// dictation shows the speech decoder given back. Last, both start again with the same 10,000
// clips in their history. Real time throughout (about four minutes). Runs on an X11 display
// (make bench); without CopyQ installed the comparison says it was skipped, and with it installed
// (or asked for with --copyq) a CopyQ that does not start fails the bench.
// PSS splits a shared library's pages among every process on the machine that maps it, so it
// also depends on what else runs (other Qt 6 programs lower Quillory's, CopyQ uses Qt 5); the
// page-once figure does not, so the aim stands on it and PSS is printed for reference.
#include "BenchMode.h"
#include "BenchPause.h"
#include "HistoryFixture.h"
#include "ProcessTreeMeter.h"
#include "RunTimeWindow.h"
#include "X11Display.h"
#include "App/QuilloryProcess.h"
#include "Base/AtomicFile.h"
#include "Clipboard/ClipItem.h"
#include "Platform/WavFileAudioInput.h"
#include "support/EventLoopUtil.h"
#include "support/PrivatePulseAudio.h"
#include "support/SpokenRecording.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <optional>

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

namespace {

using BenchPause::mb;
using BenchPause::pause;

// CopyQ with throw-away settings; its server stays in the started process, which starts its
// clipboard monitor as a second one.
class CopyQProcess {
public:
    explicit CopyQProcess(const QString& root) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("COPYQ_SESSION_NAME"), QStringLiteral("bench"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QDir().mkpath(root + QStringLiteral("/home"));
        m_env = env;
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("copyq"), {});
    }
    ~CopyQProcess() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, 5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Started and answering its client.
    bool started() {
        if (!m_process.waitForStarted(5000)) return false;
        return spinUntil([&] { return client({QStringLiteral("size")}).ok; }, 20000);
    }
    qint64 pid() const { return m_process.processId(); }
    int count() const { return client({QStringLiteral("size")}).output.trimmed().toInt(); }
    bool setMaxItems(int items) const {
        return client({QStringLiteral("config"), QStringLiteral("maxitems"), QString::number(items)}).ok;
    }
    // Adds the texts of a JSON array file, the first oldest, through its own script engine.
    bool addAll(const QString& jsonFile) const {
        const QString script = QStringLiteral(
                                   "var f = new File('%1'); f.openReadOnly(); var clips = JSON.parse(str(f.readAll())); "
                                   "f.close(); for (var i = 0; i < clips.length; ++i) add(clips[i]);")
                                   .arg(jsonFile);
        return client({QStringLiteral("eval"), QStringLiteral("--"), script}, 120000).ok;
    }
    // Saves its history and ends.
    bool exit() {
        client({QStringLiteral("exit")});
        return spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, 20000);
    }

private:
    struct Answer {
        bool ok = false;
        QByteArray output;
    };
    Answer client(const QStringList& arguments, int limitMs = 10000) const {
        QProcess client;
        client.setProcessEnvironment(m_env);
        client.start(QStringLiteral("copyq"), arguments);
        if (!spinUntil([&] { return client.state() == QProcess::NotRunning; }, limitMs)) {
            client.kill();
            client.waitForFinished(1000);
            return {};
        }
        return {client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, client.readAllStandardOutput()};
    }

    QProcessEnvironment m_env;
    QProcess m_process;
};

struct Memory {
    qint64 pss = 0;
    std::optional<qint64> pageOnce;
};

Memory memoryOf(qint64 pid) {
    const ProcessTreeMeter meter(pid);
    return {meter.pssBytes(), meter.pageOnceBytes()};
}

QString describe(const Memory& m) {
    return m.pageOnce ? QStringLiteral("page-once %1 MB, PSS %2 MB").arg(mb(*m.pageOnce), 0, 'f', 1).arg(mb(m.pss), 0, 'f', 1)
                      : QStringLiteral("PSS %1 MB").arg(mb(m.pss), 0, 'f', 1);
}

QString ratio(qint64 a, qint64 b) { return b > 0 ? QString::number(double(a) / double(b), 'f', 2) : QStringLiteral("-"); }

void print(const QString& when, qint64 quillory, std::optional<qint64> copyq) {
    const Memory q = memoryOf(quillory);
    if (!copyq) {
        std::printf("memory %s: Quillory %s (the CopyQ comparison was skipped: copyq is not installed)\n", qPrintable(when),
                    qPrintable(describe(q)));
        return;
    }
    const Memory c = memoryOf(*copyq);
    const QString pss = QStringLiteral("PSS %1 for reference (it moves with what else runs)").arg(ratio(q.pss, c.pss));
    const QString ratios = q.pageOnce && c.pageOnce
                               ? QStringLiteral("page-once %1 (aim: ≤ 0.90); ").arg(ratio(*q.pageOnce, *c.pageOnce)) + pss
                               : pss + QStringLiteral("; no aim without page-once counts");
    std::printf("memory %s: Quillory %s; CopyQ %s; ratio %s\n", qPrintable(when), qPrintable(describe(q)),
                qPrintable(describe(c)), qPrintable(ratios));
}

// Each tree's CPU while nothing happens, sampled every second so a thread that ends keeps
// what it ran.
void printIdle(int windowMs, qint64 quillory, std::optional<qint64> copyq) {
    RunTimeWindow q, c;
    const auto sample = [&] {
        q.sample(ProcessTreeMeter(quillory).threadRunTimes());
        if (copyq) c.sample(ProcessTreeMeter(*copyq).threadRunTimes());
    };
    QElapsedTimer wall;
    wall.start();
    sample();
    while (wall.elapsed() < windowMs) {
        pause(int(std::min<qint64>(1000, windowMs - wall.elapsed())));
        sample();
    }
    const double ns = double(wall.nsecsElapsed());
    const auto percent = [&](const RunTimeWindow& w) { return 100.0 * double(w.spentNanoseconds()) / ns; };
    QString line = QStringLiteral("idle CPU over %1 s (scheduler run time of the whole program): Quillory %2 % of a core")
                       .arg(ns / 1e9, 0, 'f', 0)
                       .arg(percent(q), 0, 'f', 4);
    if (copyq) line += QStringLiteral(", CopyQ %1 %").arg(percent(c), 0, 'f', 4);
    line += QStringLiteral(" (aim: Quillory ≤ 0.02 %)");
    if (q.endedThreads() || c.endedThreads())
        line += QStringLiteral("; threads that ended meanwhile: Quillory %1, CopyQ %2").arg(q.endedThreads()).arg(c.endedThreads());
    std::printf("%s\n", qPrintable(line));
}

bool copyqInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("copyq")).isEmpty(); }

// CopyQ started, or nothing when it is not installed or did not start (said on standard error:
// the caller then fails, as the comparison it was run for did not happen).
std::unique_ptr<CopyQProcess> startCopyQ(const QString& root, int maxItems) {
    if (!copyqInstalled()) return nullptr;
    auto copyq = std::make_unique<CopyQProcess>(root);
    if (!copyq->started() || !copyq->setMaxItems(maxItems)) {
        std::fprintf(stderr, "CopyQ is installed and did not start: the comparison did not happen\n");
        return nullptr;
    }
    return copyq;
}

std::optional<qint64> pidOf(const std::unique_ptr<CopyQProcess>& copyq) {
    return copyq ? std::optional<qint64>(copyq->pid()) : std::nullopt;
}

// The same text clips for both: Quillory's history file, written by its own store, and a JSON
// list for CopyQ's script. Quillory keeps at most 1,000 unpinned clips, so all older ones are
// pinned (pins are kept whatever the limit).
int writeHistories(int clips, const QString& quilloryRoot, const QString& copyqList) {
    SystemClock clock;
    UserDefaults defaults(quilloryRoot + QStringLiteral("/config/Quillory/defaults.json"));
    HistorySearchCaches searchCaches;
    ClipboardHistoryStore store({.baseURL = quilloryRoot + QStringLiteral("/data/Quillory"), .maxItems = clips}, clock,
                                defaults, searchCaches);
    HistoryFixture::Generator g(72);
    QJsonArray texts;
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-clips * 60);
    const int pinned = std::max(0, clips - 1000);
    while (texts.size() < clips) {
        const auto text = g.clipText();
        if (!text) continue;  // text clips only: CopyQ's script adds text
        const QString plain = *text + QStringLiteral(" #%1").arg(texts.size());
        const auto id = store.recordText(plain, std::nullopt, QStringLiteral("Editor"), QStringLiteral("org.gnome.TextEditor"),
                                         start.addSecs(texts.size() * 60));
        if (id && texts.size() < pinned) store.togglePin(*id);
        texts.append(plain);
    }
    store.flush();
    QFile out(copyqList);
    if (!out.open(QIODevice::WriteOnly)) return 0;
    out.write(QJsonDocument(texts).toJson(QJsonDocument::Compact));
    return pinned;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (!onX11Display()) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it is taken: the run is long
    const int copies = BenchMode::pick(1000, 20);
    const int restMs = BenchMode::pick(60000, 3000);
    const int settleMs = BenchMode::pick(5000, 1000);
    const int bigHistory = BenchMode::pick(10000, 200);
    if (!ProcessTreeMeter(qint64(getpid())).pageOnceBytes())
        std::printf("%s; PSS only\n", qPrintable(ProcessTreeMeter::pageOnceUnavailableReason()));
    if (!copyqInstalled()) {
        if (app.arguments().contains(QStringLiteral("--copyq"))) {
            std::fprintf(stderr, "the CopyQ comparison was asked for and copyq is not installed\n");
            return 1;
        }
        std::printf("copyq is not installed (make bench-deps installs it): Quillory's figures only\n");
    }

    QTemporaryDir root;
    const QString spoken = testing_support::makeSpokenRecording(root.path(), "dictated",
                                                                "please send the report to the team before the meeting", 22050, 0.5);
    // The sound server first: the program takes its address from the environment at start.
    PrivatePulseAudio pulse(22050);
    if (!pulse.isRunning()) std::fprintf(stderr, "no private sound server: %s\n", qPrintable(pulse.error()));

    tool(QStringLiteral("xdotool"), {"mousemove", "500", "300"});
    auto quillory = std::make_unique<QuilloryProcess>(
        root.filePath("quillory"),
        QVariantMap{{QStringLiteral("didShowOnboarding"), true}, {QStringLiteral("historyMaxItems"), qint64(1000)}});
    if (!quillory->started() || !quillory->waitForLog(QStringLiteral("Quillory started"), 1, 30000)) {
        std::fprintf(stderr, "Quillory did not start\n");
        return 1;
    }
    std::unique_ptr<CopyQProcess> copyq = startCopyQ(root.filePath("copyq"), 1000);
    if (!copyq && copyqInstalled()) return 1;
    // Both settle: the program's warm-up runs 3 s after its start.
    quillory->waitForLog(QStringLiteral("Dictation warm-up: "), 1, 30000);
    pause(settleMs);
    print(QStringLiteral("after start"), quillory->pid(), pidOf(copyq));

    for (int i = 0; i < copies; ++i) {
        const QByteArray text = QStringLiteral("resting memory copy %1: the quick brown fox jumps over the lazy dog %2")
                                    .arg(i)
                                    .arg(i * 7919 % 100003)
                                    .toUtf8();
        tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, text);
        pause(40);  // a little over the watchers' own reading of one copy
    }
    // Past the popup's stay: what a copy set going has ended.
    pause(settleMs);
    print(QStringLiteral("after %1 copies").arg(copies), quillory->pid(), pidOf(copyq));
    const int copyEvents = int(quillory->log().count(QStringLiteral("Copy event: ")));
    if (copyq) std::printf("  copies seen: Quillory %d, CopyQ %d items (both keep 1,000)\n", copyEvents, copyq->count());
    else std::printf("  copies seen: Quillory %d\n", copyEvents);
    printIdle(restMs, quillory->pid(), pidOf(copyq));
    const Memory rested = memoryOf(quillory->pid());
    print(QStringLiteral("%1 s after the last copies").arg(restMs / 1000), quillory->pid(), pidOf(copyq));
    copyq.reset();

    // One dictation: the key, a sentence into the microphone, the key again, the popup dismissed.
    PcmBuffer samples;
    if (!pulse.isRunning() || spoken.isEmpty() || !WavFileAudioInput::read(spoken, samples).isEmpty()) {
        std::printf("Quillory after a dictation: skipped (needs pulseaudio, espeak-ng and sox)\n");
    } else {
        const double seconds = double(samples.frameLength()) / samples.format.sampleRate;
        tool(QStringLiteral("xdotool"), {"key", "alt+shift+d"});
        if (!quillory->waitForLog(QStringLiteral("Dictation listening"), 1, 20000)) {
            std::printf("Quillory after a dictation: the dictation did not start\n");
            return 1;
        }
        pulse.play(spoken);
        pause(int(seconds * 1000) + 1500);
        tool(QStringLiteral("xdotool"), {"key", "alt+shift+d"});
        if (!quillory->waitForLog(QStringLiteral("Dictation finished: "), 1, 40000)) {
            std::printf("Quillory after a dictation: the dictation did not finish\n");
            return 1;
        }
        pause(300);
        tool(QStringLiteral("xdotool"), {"key", "Escape"});
        // Pages counted once where they can be: PSS moves with whatever else the machine runs.
        const auto figure = [](const Memory& m) { return m.pageOnce.value_or(m.pss); };
        pause(BenchMode::pick(5000, 500));
        const qint64 after5 = figure(memoryOf(quillory->pid()));
        pause(BenchMode::pick(65000, 1000));
        const qint64 after70 = figure(memoryOf(quillory->pid()));
        std::printf("Quillory %s around a dictation: before %.1f MB, 5 s after %.1f MB, 70 s after %.1f MB "
                    "(%+.1f MB from before; aim: within 5 MB)%s\n",
                    rested.pageOnce ? "page-once memory" : "PSS", mb(figure(rested)), mb(after5), mb(after70),
                    mb(after70 - figure(rested)),
                    quillory->log().contains(QStringLiteral("Speech decoder released")) ? "" : "; the decoder was not released");
    }
    if (!quillory->terminate()) {
        std::printf("Quillory did not end cleanly\n");
        return 1;
    }
    quillory.reset();

    // Both again, each starting with the same clips in its history.
    const QString bigRoot = root.filePath("quillory-big");
    const QString list = root.filePath("clips.json");
    const int pinned = writeHistories(bigHistory, bigRoot, list);
    QuilloryProcess big(bigRoot, {{QStringLiteral("didShowOnboarding"), true}, {QStringLiteral("historyMaxItems"), qint64(1000)}});
    if (!big.started() || !big.waitForLog(QStringLiteral("Quillory started"), 1, 60000)) {
        std::fprintf(stderr, "Quillory did not start with %d clips\n", bigHistory);
        return 1;
    }
    std::unique_ptr<CopyQProcess> bigCopyQ = startCopyQ(root.filePath("copyq-big"), bigHistory);
    if (!bigCopyQ && copyqInstalled()) return 1;
    if (bigCopyQ) {
        // Added through its script, then started again so it reads them from its own files as
        // Quillory reads its history.
        const bool added = bigCopyQ->addAll(list);
        const bool saved = bigCopyQ->exit();
        bigCopyQ.reset();
        if (!added || !saved) {
            std::fprintf(stderr, "CopyQ did not take the %d clips: the comparison did not happen\n", bigHistory);
            return 1;
        }
        bigCopyQ = startCopyQ(root.filePath("copyq-big"), bigHistory);
        if (!bigCopyQ) return 1;
    }
    big.waitForLog(QStringLiteral("Dictation warm-up: "), 1, 30000);
    pause(settleMs);
    print(QStringLiteral("with %1 clips in the history (the same texts; %2 of Quillory's pinned, as it keeps at most "
                         "1,000 others)")
              .arg(bigHistory)
              .arg(pinned),
          big.pid(), pidOf(bigCopyQ));
    const int copyqHeld = bigCopyQ ? bigCopyQ->count() : 0;
    bigCopyQ.reset();
    if (!big.terminate()) {
        std::printf("Quillory with %d clips did not end cleanly\n", bigHistory);
        return 1;
    }
    // What it kept is what it saves on the way out.
    const auto kept = ClipItem::decodeList(AtomicFile::read(big.historyFile()));
    std::printf("  clips held: Quillory %d%s\n", kept ? int(kept->size()) : -1,
                copyqHeld ? qPrintable(QStringLiteral(", CopyQ %1").arg(copyqHeld)) : "");
    return 0;
}
