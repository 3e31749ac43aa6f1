#pragma once

#include <QObject>

#include <functional>

struct _XDisplay;

// When an X connection of ours breaks (the display server is gone: a logout, a crash), the
// thread that notices asks the main thread to end the program, instead of Xlib's default of
// calling exit() from whatever thread saw it while the others still run. Xlib's I/O error
// handler is one per process, so this is too.
namespace X11ConnectionLoss {

// Call once on the main thread, after the application object exists: `onLost` runs there, once,
// when any connection of ours reports the loss; it is expected to end the process. Also sets
// Xlib's process-wide I/O error handler, and guards Qt's own display.
void install(QObject* context, std::function<void()> onLost);

// Call on every Xlib display we open, right after XOpenDisplay: a break on it is reported
// instead of ending the process from its thread.
void guard(_XDisplay* display);
// Call right before XCloseDisplay on a guarded display: its address may be reused by a display
// that is not ours.
void unguard(_XDisplay* display);

// Any thread: the connection has broken. Safe to call more than once.
void report();

}  // namespace X11ConnectionLoss
