// From the history hot key's action (the controller's show) to the picker panel mapped and
// exposed on the display, over 30 openings, with the 1,100-clip and the 10,000-clip history.
// Runs on the test display (`make bench`); offscreen it measures the build alone.

#include "BenchMode.h"
#include "Clipboard/LinkPreviewService.h"
#include "HistoryFixture.h"

#include "History/HistoryPickerFaces.h"
#include "History/HistoryWindowController.h"
#include "Platform/LinuxWorkspace.h"
#include "Platform/Logger.h"
#include "Widgets/WidgetStyle.h"

#include <QGuiApplication>
#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

bool spinUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

void measure(const char* name, int unpinned, int pinned) {
    auto h = HistoryFixture::build(unpinned, pinned, 20261216);
    std::vector<double> opening;
    {
        QNetworkAccessManager network;
        LinkPreviewService previews(h->dir.path(), h->clock, network);
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        LinuxWorkspace workspace(x11 ? x11->connection() : nullptr);
        HistoryPickerFaces faces;
        HistoryWindowController picker(*h->store, h->searchCaches, previews, workspace, faces, h->clock, h->defaults, {});
        for (int i = 0; i < 30; ++i) {
            QElapsedTimer t;
            t.start();
            picker.show(false, 0);
            const bool mapped = spinUntil([&] {
                QWindow* w = picker.panel()->windowHandle();
                return w && w->isExposed();
            });
            opening.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!mapped) std::fprintf(stderr, "%s: the panel was not mapped within 5 s\n", name);
            picker.hide();
            spinUntil([&] { return !picker.panel()->windowHandle()->isExposed(); }, 2000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    std::printf("%s (%lld clips): hot key to picker mapped p50 %.1f ms, p95 %.1f ms, max %.1f ms (30 openings)\n", name,
                static_cast<long long>(h->store->items().size()), percentile(opening, 0.5), percentile(opening, 0.95),
                percentile(opening, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Logger::setEchoToStandardError(false);
    WidgetStyle::ensureApplicationFont();
    const bool quick = BenchMode::smoke() || (argc > 1 && QByteArray(argv[1]) == "--quick");
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    measure("largest history", 1000, 100);
    if (!quick) measure("stress history", 9900, 100);
    std::printf("aim: under 100 ms at the 95th percentile with the 1,100-clip history (10,000 printed beside it)\n");
    return 0;
}
