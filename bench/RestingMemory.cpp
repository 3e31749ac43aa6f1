// Resting memory as a user compares it: the built program and CopyQ run side by side on the same
// X server; their resident memory (each with its child processes) after start, after 1,000
// copies made with xclip and 60 s after the last copy, as ratios. Then Quillory alone dictates
// once from a private sound server, and its figure 5 s and 70 s after the dictation shows the
// speech decoder given back. Real time throughout (about four minutes). Runs on an X11 display
// (make bench); without CopyQ installed the comparison says it was skipped.
#include "X11Display.h"
#include "App/QuilloryProcess.h"
#include "Platform/WavFileAudioInput.h"
#include "support/EventLoopUtil.h"
#include "support/PrivatePulseAudio.h"
#include "support/SpokenRecording.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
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

void pause(int ms) { spinUntil([] { return false; }, ms); }

QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> out;
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& id : f.readAll().split(' '))
            if (!id.trimmed().isEmpty()) out.append(id.trimmed().toLongLong());
    }
    return out;
}

// Resident bytes of a process and its descendants, from /proc/PID/statm.
qint64 residentBytes(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    qint64 bytes = fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
    for (qint64 child : childrenOf(pid)) bytes += residentBytes(child);
    return bytes;
}

double mb(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

// CopyQ with throw-away settings; its server stays in the started process.
class CopyQProcess {
public:
    explicit CopyQProcess(const QString& root) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("COPYQ_SESSION_NAME"), QStringLiteral("bench"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env = env;
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("copyq"), {});
    }
    ~CopyQProcess() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() { return m_process.waitForStarted(5000); }
    qint64 pid() const { return m_process.processId(); }
    // The number of items its history holds, asked through its own client.
    int count() const {
        QProcess client;
        client.setProcessEnvironment(m_env);
        client.start(QStringLiteral("copyq"), {QStringLiteral("size")});
        spinUntil([&] { return client.state() == QProcess::NotRunning; }, 10000);
        return client.readAllStandardOutput().trimmed().toInt();
    }

private:
    QProcessEnvironment m_env;
    QProcess m_process;
};

struct Figures {
    qint64 quillory = 0;
    std::optional<qint64> copyq;
};

Figures measure(const QuilloryProcess& app, const std::unique_ptr<CopyQProcess>& copyq) {
    return {residentBytes(app.pid()), copyq ? std::optional<qint64>(residentBytes(copyq->pid())) : std::nullopt};
}

void print(const char* when, const Figures& f) {
    if (f.copyq && *f.copyq > 0)
        std::printf("resident memory %s: Quillory %.1f MB, CopyQ %.1f MB, ratio %.2f (aim: ≤ 0.90)\n", when, mb(f.quillory),
                    mb(*f.copyq), double(f.quillory) / double(*f.copyq));
    else
        std::printf("resident memory %s: Quillory %.1f MB (the CopyQ comparison was skipped: copyq is not installed)\n",
                    when, mb(f.quillory));
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (!onX11Display()) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it is taken: the run is long
    QTemporaryDir root;
    const QString spoken = testing_support::makeSpokenRecording(root.path(), "dictated",
                                                                "please send the report to the team before the meeting", 22050, 0.5);
    // The sound server first: the program takes its address from the environment at start.
    PrivatePulseAudio pulse(22050);
    if (!pulse.isRunning()) std::fprintf(stderr, "no private sound server: %s\n", qPrintable(pulse.error()));

    tool(QStringLiteral("xdotool"), {"mousemove", "500", "300"});
    QuilloryProcess quillory(root.filePath("quillory"), {{QStringLiteral("didShowOnboarding"), true}});
    if (!quillory.started() || !quillory.waitForLog(QStringLiteral("Quillory started"), 1, 30000)) {
        std::fprintf(stderr, "Quillory did not start\n");
        return 1;
    }
    std::unique_ptr<CopyQProcess> copyq;
    if (!QStandardPaths::findExecutable(QStringLiteral("copyq")).isEmpty()) {
        copyq = std::make_unique<CopyQProcess>(root.filePath("copyq"));
        if (!copyq->started()) copyq.reset();
    }
    // Both settle: the program's warm-up runs 3 s after its start.
    quillory.waitForLog(QStringLiteral("Dictation warm-up: "), 1, 30000);
    pause(5000);
    print("after start", measure(quillory, copyq));

    const int copies = 1000;
    for (int i = 0; i < copies; ++i) {
        const QByteArray text = QStringLiteral("resting memory copy %1: the quick brown fox jumps over the lazy dog %2")
                                    .arg(i)
                                    .arg(i * 7919 % 100003)
                                    .toUtf8();
        tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, text);
        pause(40);  // a little over the watchers' own reading of one copy
    }
    pause(2000);
    print(qPrintable(QStringLiteral("after %1 copies").arg(copies)), measure(quillory, copyq));
    const int copyEvents = int(quillory.log().count(QStringLiteral("Copy event: ")));
    if (copyq) std::printf("  copies seen: Quillory %d, CopyQ %d items\n", copyEvents, copyq->count());
    else std::printf("  copies seen: Quillory %d\n", copyEvents);
    pause(60000);
    const Figures rested = measure(quillory, copyq);
    print("60 s after the last copy", rested);
    copyq.reset();

    // One dictation: the key, a sentence into the microphone, the key again, the popup dismissed.
    PcmBuffer samples;
    if (!pulse.isRunning() || spoken.isEmpty() || !WavFileAudioInput::read(spoken, samples).isEmpty()) {
        std::printf("Quillory after a dictation: skipped (needs pulseaudio, espeak-ng and sox)\n");
        quillory.terminate();
        return 0;
    }
    const double seconds = double(samples.frameLength()) / samples.format.sampleRate;
    tool(QStringLiteral("xdotool"), {"key", "alt+shift+d"});
    if (!quillory.waitForLog(QStringLiteral("Dictation listening"), 1, 20000)) {
        std::printf("Quillory after a dictation: the dictation did not start\n");
        return 1;
    }
    pulse.play(spoken);
    pause(int(seconds * 1000) + 1500);
    tool(QStringLiteral("xdotool"), {"key", "alt+shift+d"});
    if (!quillory.waitForLog(QStringLiteral("Dictation finished: "), 1, 40000)) {
        std::printf("Quillory after a dictation: the dictation did not finish\n");
        return 1;
    }
    pause(300);
    tool(QStringLiteral("xdotool"), {"key", "Escape"});
    pause(5000);
    const qint64 after5 = residentBytes(quillory.pid());
    pause(65000);
    const qint64 after70 = residentBytes(quillory.pid());
    std::printf("Quillory resident memory around a dictation: before %.1f MB, 5 s after %.1f MB, 70 s after %.1f MB "
                "(%+.1f MB from before; aim: within 5 MB)%s\n",
                mb(rested.quillory), mb(after5), mb(after70), mb(after70 - rested.quillory),
                quillory.log().contains(QStringLiteral("Speech decoder released")) ? "" : "; the decoder was not released");
    quillory.terminate();
    return 0;
}
