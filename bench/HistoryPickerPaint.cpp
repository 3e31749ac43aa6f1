// The picker's first paint over the 1,100-clip and the 10,000-clip history (the model started,
// the view built, shown and painted once) and one scroll step of its list, offscreen.

#include "BenchMode.h"
#include "HistoryFixture.h"

#include "History/HistoryPickerFaces.h"
#include "History/HistoryPickerModel.h"
#include "History/HistoryPickerView.h"
#include "Platform/LinuxWorkspace.h"
#include "Platform/Logger.h"
#include "Widgets/WidgetStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const char* name, int unpinned, int pinned) {
    auto h = HistoryFixture::build(unpinned, pinned, 20261216);
    HistoryPickerHost host;
    host.typeTag = [](const ClipItem& c) { return c.content.isImage() ? QStringLiteral("Image") : QStringLiteral("Text"); };
    // The sources' icons come from this desktop, as in the program.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    LinuxWorkspace workspace(x11 ? x11->connection() : nullptr);
    HistoryPickerFaces faces;
    std::vector<double> firstPaint, scrollStep;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        HistoryPickerModel model(*h->store, h->searchCaches, h->defaults, host, h->clock, HistoryPickerModel::Work::background);
        model.start();
        HistoryPickerView view(model, workspace, faces);
        view.show();
        QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&frame);
        firstPaint.push_back(double(t.nsecsElapsed()) / 1e6);
        QScrollBar* bar = view.list()->verticalScrollBar();
        for (int step = 0; step < 10; ++step) {
            QElapsedTimer s;
            s.start();
            bar->setValue(bar->value() + bar->singleStep() * 3);
            view.list()->viewport()->render(&frame);
            scrollStep.push_back(double(s.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("%s (%lld clips): first paint %.1f ms (median of 5), one scroll step %.2f ms (median of 50)\n", name,
                static_cast<long long>(h->store->items().size()), median(firstPaint), median(scrollStep));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Logger::setEchoToStandardError(false);
    WidgetStyle::ensureApplicationFont();
    const bool quick = BenchMode::smoke() || (argc > 1 && QByteArray(argv[1]) == "--quick");
    measure("largest history", 1000, 100);
    if (!quick) measure("stress history", 9900, 100);
    std::printf("aims: first paint under 30 ms; one scroll step under 8 ms\n");
    return 0;
}
