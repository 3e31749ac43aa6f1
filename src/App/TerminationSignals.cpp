#include "App/TerminationSignals.h"

#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe, read back on the main thread.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
}

std::function<void()> g_saveOnDisplayLoss;
std::function<void()> g_reportDisplayLoss;
QtMessageHandler g_previousHandler = nullptr;

[[noreturn]] void endForDisplayLoss() {
    static bool ending = false;  // the save may meet the broken connection again
    if (!ending) {
        ending = true;
        if (g_saveOnDisplayLoss) g_saveOnDisplayLoss();
        Logger(QStringLiteral("app")).info(QStringLiteral("The display connection was lost: history saved, quitting"));
    }
    ::_exit(1);
}

// Qt says "The X11 connection broke ..." and then calls exit() itself, from its event loop;
// the save has to happen here, before that.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_previousHandler) g_previousHandler(type, context, message);
    else fprintf(stderr, "%s\n", qPrintable(message));
    if (!message.startsWith(QLatin1String("The X11 connection broke"))) return;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) endForDisplayLoss();
    // Another thread: the main thread ends the program; this one must not exit() meanwhile.
    if (g_reportDisplayLoss) g_reportDisplayLoss();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
}  // namespace

namespace TerminationSignals {

void quitApplicationOnSignal() {
    if (g_pipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void quitOnDisplayLoss(DisplayLossWatch display, std::function<void()> save) {
    g_saveOnDisplayLoss = std::move(save);
    g_reportDisplayLoss = std::move(display.report);
    display.watch(QCoreApplication::instance(), [] { endForDisplayLoss(); });
    g_previousHandler = qInstallMessageHandler(onQtMessage);
}

void endWithin(double seconds) {
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ::_exit(0);
    }).detach();
}

}  // namespace TerminationSignals
