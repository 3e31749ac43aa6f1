#include "Platform/X11ConnectionLoss.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutex>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// The handlers below run on any thread, inside Xlib: one byte into a socket is all they do.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_reported{false};
std::function<void()> g_onLost;

bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The displays that have our exit handler: Xlib does not end the process for them.
QMutex g_guardedLock;
QSet<Display*> g_guarded;

bool isGuarded(Display* display) {
    QMutexLocker lock(&g_guardedLock);
    return g_guarded.contains(display);
}

// For a display without our exit handler (a library's) Xlib ends the process once this returns,
// so the end is reached here: on the main thread the loss is handled at once (it ends the
// process), and another thread waits for the main thread to end it. Only once install() has
// run: before, nothing is there to end the program.
int onIOError(Display* display) {
    X11ConnectionLoss::report();
    if (isGuarded(display) || !g_onLost) return 0;
    if (onMainThread()) g_onLost();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Xlib calls this instead of exit(); returning leaves the display marked dead, every later call
// on it returns at once, and the thread that owns it runs on to its end, so the main thread
// finishes what it was doing (a copy being recorded) before it ends the program.
void onIOErrorExit(Display*, void*) { X11ConnectionLoss::report(); }
}  // namespace

namespace X11ConnectionLoss {

void install(QObject* context, std::function<void()> onLost) {
    if (g_pipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
    g_onLost = std::move(onLost);
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier] {
        notifier->setEnabled(false);  // once
        g_onLost();
    });
    XSetIOErrorHandler(onIOError);
    // Qt's own connection is an Xlib display too.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11) guard(x11->display());
}

void guard(Display* display) {
    if (!display) return;
    {
        QMutexLocker lock(&g_guardedLock);
        g_guarded.insert(display);
    }
    XSetIOErrorExitHandler(display, onIOErrorExit, nullptr);
}

void unguard(Display* display) {
    QMutexLocker lock(&g_guardedLock);
    g_guarded.remove(display);
}

void report() {
    if (g_reported.exchange(true) || g_pipe[0] < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
}

}  // namespace X11ConnectionLoss
