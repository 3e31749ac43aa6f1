#include "Platform/X11ConnectionLoss.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>

#include <atomic>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// The handlers below run on any thread, inside Xlib: one byte into a socket is all they do.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_reported{false};

int onIOError(Display*) {
    X11ConnectionLoss::report();
    return 0;
}

// Xlib calls this instead of exit(); returning leaves the display marked dead, and every later
// call on it returns at once, so the thread that owns it runs on to its end.
void onIOErrorExit(Display*, void*) { X11ConnectionLoss::report(); }
}  // namespace

namespace X11ConnectionLoss {

void install(QObject* context, std::function<void()> onLost) {
    if (g_pipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, onLost = std::move(onLost)] {
        notifier->setEnabled(false);  // once
        onLost();
    });
    XSetIOErrorHandler(onIOError);
}

void guard(Display* display) {
    if (display) XSetIOErrorExitHandler(display, onIOErrorExit, nullptr);
}

void report() {
    if (g_reported.exchange(true) || g_pipe[0] < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
}

}  // namespace X11ConnectionLoss
