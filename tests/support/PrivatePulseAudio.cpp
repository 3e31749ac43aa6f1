#include "support/PrivatePulseAudio.h"

#include "Platform/PcmAudio.h"
#include "Platform/WavFileAudioInput.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

PrivatePulseAudio::PrivatePulseAudio(int sourceRate) : m_rate(sourceRate) {
    const QString dir = m_dir.path();
    const QString config = dir + QStringLiteral("/daemon.pa");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the daemon's configuration");
        return;
    }
    f.write(QStringLiteral("load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n"
                           "load-module module-pipe-source source_name=testmic file=%1/mic.fifo format=s16le rate=%2 channels=1\n"
                           "load-module module-null-sink sink_name=nullout\n"
                           "set-default-source testmic\n")
                .arg(dir)
                .arg(sourceRate)
                .toUtf8());
    f.close();

    // The daemon gets its own home, runtime and state folders; nothing of a real session is used.
    QByteArrayList env;
    for (char** e = environ; *e; ++e) {
        const QByteArray kv(*e);
        if (kv.startsWith("HOME=") || kv.startsWith("PULSE_") || kv.startsWith("XDG_RUNTIME_DIR=") ||
            kv.startsWith("DBUS_SESSION_BUS_ADDRESS="))
            continue;
        env.append(kv);
    }
    env.append("HOME=" + dir.toUtf8());
    // A bus that is not there: on a shared session bus a daemon claims "org.PulseAudio1", and a
    // second one (another test's, or one left by a killed test) then refuses to start.
    env.append("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.toUtf8() + "/no-bus");
    env.append("PULSE_RUNTIME_PATH=" + dir.toUtf8() + "/run");
    env.append("PULSE_STATE_PATH=" + dir.toUtf8() + "/state");
    std::vector<char*> envp;
    for (QByteArray& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    QByteArray configArg = "--file=" + config.toUtf8();
    QByteArray logArg = "--log-target=file:" + dir.toUtf8() + "/daemon.log";
    std::vector<QByteArray> args{"pulseaudio", "-n", configArg, "--daemonize=no", "--exit-idle-time=-1",
                                 "--disable-shm=yes", "--use-pid-file=no", logArg};
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
        m_error = QStringLiteral("pulseaudio could not be started (is it installed?)");
        return;
    }
    m_pid = pid;
    // Wait for the socket and the input's pipe, or for the daemon to give up.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(dir + QStringLiteral("/native")) && QFileInfo::exists(dir + QStringLiteral("/mic.fifo")))
            break;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            QFile log(dir + QStringLiteral("/daemon.log"));
            log.open(QIODevice::ReadOnly);
            m_error = QStringLiteral("pulseaudio stopped: ") + QString::fromUtf8(log.readAll());
            return;
        }
        QThread::msleep(20);
    }
    if (!QFileInfo::exists(dir + QStringLiteral("/native"))) {
        m_error = QStringLiteral("pulseaudio did not open its socket");
        return;
    }
    qputenv("PULSE_SERVER", server().toUtf8());
}

PrivatePulseAudio::~PrivatePulseAudio() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        QDeadlineTimer deadline(3000);
        while (waitpid(m_pid, &status, WNOHANG) == 0 && !deadline.hasExpired()) QThread::msleep(10);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    qunsetenv("PULSE_SERVER");
}

QString PrivatePulseAudio::server() const { return QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/native"); }

bool PrivatePulseAudio::play(const QString& wavPath) {
    PcmBuffer samples;
    if (!WavFileAudioInput::read(wavPath, samples).isEmpty()) return false;
    if (samples.format.sample != PcmFormat::Sample::int16 || samples.format.channels != 1 ||
        samples.format.sampleRate != m_rate)
        return false;
    // Non-blocking first: with no daemon reading the pipe, a plain open would wait for ever.
    const int fd = ::open((m_dir.path() + QStringLiteral("/mic.fifo")).toUtf8().constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const char* data = reinterpret_cast<const char*>(samples.ints.data());
    size_t left = samples.ints.size() * sizeof(int16_t);
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n <= 0) break;
        data += n;
        left -= size_t(n);
    }
    ::close(fd);
    return left == 0;
}

void PrivatePulseAudio::useNoServer(const QString& folder) {
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + folder + QStringLiteral("/no-server")).toUtf8());
}
