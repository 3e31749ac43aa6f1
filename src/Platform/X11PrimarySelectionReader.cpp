#include "Platform/X11PrimarySelectionReader.h"

#include "Platform/Logger.h"
#include "Platform/X11ConnectionLoss.h"

#include <QFuture>
#include <QPromise>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <thread>

namespace {

const Logger& readerLog() {
    static const Logger log(QStringLiteral("pasteboard"));
    return log;
}

using Deadline = std::chrono::steady_clock::time_point;

// The next event for the window, waiting until the deadline; false when it passed.
bool nextEvent(Display* display, Deadline deadline, XEvent& event) {
    for (;;) {
        if (XPending(display) > 0) {
            XNextEvent(display, &event);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
}

// One chunk of the property, deleted as it is read; nothing when it is gone.
std::optional<QByteArray> takeProperty(Display* display, Window window, Atom property, Atom* type) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, X11PrimarySelectionReader::kMaxBytes / 4, True, AnyPropertyType,
                           type, &format, &count, &after, &data) != Success)
        return std::nullopt;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(count) * (format / 8));
    if (data) XFree(data);
    return bytes;
}

struct Session {
    Display* display;
    Window window;
    Atom property;
    Deadline deadline;
};

// The data of a transfer the owner sends in increments: chunks until an empty one.
std::optional<QByteArray> incrementalData(const Session& s) {
    QByteArray all;
    XEvent event;
    while (nextEvent(s.display, s.deadline, event)) {
        if (event.type != PropertyNotify || event.xproperty.atom != s.property ||
            event.xproperty.state != PropertyNewValue)
            continue;
        Atom type = 0;
        const auto chunk = takeProperty(s.display, s.window, s.property, &type);
        if (!chunk) return std::nullopt;
        if (chunk->isEmpty()) return all;
        if (all.size() < X11PrimarySelectionReader::kMaxBytes) all += chunk->left(X11PrimarySelectionReader::kMaxBytes - all.size());
    }
    return std::nullopt;
}

std::optional<QByteArray> convert(const Session& s) {
    const Atom utf8 = XInternAtom(s.display, "UTF8_STRING", False);
    XConvertSelection(s.display, XA_PRIMARY, utf8, s.property, s.window, CurrentTime);
    XFlush(s.display);
    XEvent event;
    while (nextEvent(s.display, s.deadline, event)) {
        if (event.type != SelectionNotify) continue;
        if (event.xselection.property == 0) return std::nullopt;  // no owner, or no text
        Atom type = 0;
        auto bytes = takeProperty(s.display, s.window, s.property, &type);
        if (bytes && type == XInternAtom(s.display, "INCR", False)) return incrementalData(s);
        return bytes;
    }
    readerLog().info(QStringLiteral("The selection's owner did not answer in time"));
    return std::nullopt;
}

}  // namespace

std::optional<QString> X11PrimarySelectionReader::readPrimaryTextNow(int deadlineMs) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    X11ConnectionLoss::guard(display);  // a display that goes away mid-read ends nothing from here
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    const Session session{display, window, XInternAtom(display, "QUILLORY_SELECTION", False),
                          std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs)};
    const std::optional<QByteArray> bytes = convert(session);
    XDestroyWindow(display, window);
    X11ConnectionLoss::unguard(display);
    XCloseDisplay(display);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
}

void X11PrimarySelectionReader::readPrimaryText(int deadlineMs, std::function<void(std::optional<QString>)> done) {
    QPromise<std::optional<QString>> promise;
    QFuture<std::optional<QString>> future = promise.future();
    future.then(this, [done = std::move(done)](const std::optional<QString>& text) { done(text); });
    std::thread([promise = std::move(promise), deadlineMs]() mutable {
        promise.start();
        promise.addResult(readPrimaryTextNow(deadlineMs));
        promise.finish();
    }).detach();
}
