// Time from an X11 key press to the interceptor's decision, and from a synthesized paste to
// the text arriving in a window. Needs an X display (make bench provides one).
#include "Clipboard/LastPasteRecorder.h"
#include "Platform/LinuxWorkspace.h"
#include "Platform/X11Pasteboard.h"
#include "Clipboard/PasteInterceptor.h"
#include "Platform/X11KeySynthesizer.h"
#include "Platform/SystemClock.h"
#include "Platform/X11KeyTap.h"

#include <QGuiApplication>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Runs the event loop until the condition holds or the deadline passes.
bool waitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%s: no samples\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.2f ms, p90 %.2f ms, max %.2f ms (%zu samples)\n", what, ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("KeyboardLatency: needs an X display (DISPLAY is not set); skipped\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SystemClock systemClock;
    X11OwnPostGuards guards;
    X11KeyTap tap(systemClock, guards);
    X11KeySynthesizer synth(tap);
    X11Pasteboard pasteboard(QGuiApplication::clipboard());
    LinuxWorkspace workspace(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    LastPasteRecorder lastPaste([] { return true; }, pasteboard);
    PasteInterceptor interceptor(tap, synth, lastPaste, workspace, pasteboard, {});
    interceptor.setPickTextTrigger(QStringLiteral("/pick"));
    QElapsedTimer clock;
    clock.start();
    qint64 decidedAt = -1;
    QObject::connect(&interceptor, &PasteInterceptor::keyDown, [&] { decidedAt = clock.nsecsElapsed(); });
    if (!interceptor.start()) {
        std::printf("KeyboardLatency: the key tap could not start (XTEST or RECORD missing)\n");
        return 1;
    }

    // Key presses posted by another client, as a keyboard would.
    Display* keyboard = XOpenDisplay(nullptr);
    const KeyCode x = XKeysymToKeycode(keyboard, XK_x);
    std::vector<double> decisions;
    for (int i = 0; i < 60; ++i) {
        decidedAt = -1;
        const qint64 sent = clock.nsecsElapsed();
        XTestFakeKeyEvent(keyboard, x, True, CurrentTime);
        XTestFakeKeyEvent(keyboard, x, False, CurrentTime);
        XSync(keyboard, False);
        if (!waitUntil([&] { return decidedAt >= 0; }, 2000)) continue;
        if (i >= 10) decisions.push_back((decidedAt - sent) / 1e6);  // the first ones warm up
    }
    XCloseDisplay(keyboard);
    report("key press to interceptor decision", decisions);

    QLineEdit target;
    target.resize(300, 40);
    target.show();
    target.activateWindow();
    target.setFocus();
    waitUntil([&] { return target.hasFocus() && target.isActiveWindow(); }, 5000);
    QGuiApplication::clipboard()->setText(QStringLiteral("benchmark text"));
    std::vector<double> pastes;
    for (int i = 0; i < 20; ++i) {
        target.clear();
        const qint64 sent = clock.nsecsElapsed();
        if (!interceptor.synthesizePaste()) break;
        if (waitUntil([&] { return target.text() == QStringLiteral("benchmark text"); }, 3000))
            pastes.push_back((clock.nsecsElapsed() - sent) / 1e6);
    }
    report("synthesizePaste to text in the window", pastes);
    return 0;
}
