// Region capture on the current X display: the capture command to the overlay mapped, and the
// mouse release to the PNG on the clipboard.
#include "Images/ScreenCapturer.h"
#include "Platform/X11Pasteboard.h"
#include "Widgets/X11RegionSelector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void mouse(QWidget* w, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    X11RegionSelector selector;
    X11Pasteboard pasteboard(QGuiApplication::clipboard());
    ScreenCapturer capturer(selector, pasteboard);
    constexpr int runs = 15;
    std::vector<double> toOverlay, toClipboard;
    for (int i = 0; i < runs; ++i) {
        bool done = false;
        QElapsedTimer t;
        t.start();
        capturer.run([&](ScreenCapturer::Result, const QString&) { done = true; });
        QWidget* overlay = nullptr;
        while (true) {
            const auto overlays = selector.overlays();
            if (!overlays.empty() && overlays.front()->windowHandle() && overlays.front()->windowHandle()->isExposed()) {
                overlay = overlays.front();
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (t.elapsed() > 3000) {
                std::fprintf(stderr, "the overlay was not mapped within 3 s\n");
                return 1;
            }
        }
        toOverlay.push_back(t.nsecsElapsed() / 1e6);
        mouse(overlay, QEvent::MouseButtonPress, {100, 100});
        mouse(overlay, QEvent::MouseMove, {700, 500});
        t.restart();
        mouse(overlay, QEvent::MouseButtonRelease, {900, 700});
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (t.elapsed() > 3000) {
                std::fprintf(stderr, "the capture did not reach the clipboard within 3 s\n");
                return 1;
            }
        }
        toClipboard.push_back(t.nsecsElapsed() / 1e6);
        spin(100);
    }
    std::printf("region capture: command → overlay mapped median %.1f ms (aim: < 150 ms); release → 800×600 PNG on "
                "the clipboard median %.1f ms (aim: < 100 ms), over %d runs\n",
                median(toOverlay), median(toClipboard), runs);
    return 0;
}
