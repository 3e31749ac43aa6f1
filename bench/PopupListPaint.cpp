// Time to lay out and paint the popup's action list with 5 built-in actions, 30 custom
// actions and 5 sequences (aim: under 8 ms, half a 60 Hz frame).
#include "Actions/ActionRegistry.h"
#include "Widgets/WidgetStyle.h"
#include "Platform/SystemClock.h"
#include "Popup/PopupView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WidgetStyle::ensureApplicationFont();

    QList<TextAction> actions = ActionRegistry::defaults();
    const QStringList icons = {"sparkles", "list.bullet", "doc.plaintext", "globe", "link", "bolt.fill"};
    for (int i = 0; i < 30; ++i) {
        TextAction a;
        a.id = QStringLiteral("custom-%1").arg(i);
        a.title = QStringLiteral("Custom action number %1").arg(i + 1);
        a.systemImage = icons[i % icons.size()];
        actions << a;
    }
    QList<PopupModel::SequenceItem> sequences;
    for (int i = 0; i < 5; ++i) {
        PopupModel::SequenceItem item;
        item.sequence.id = QUuid::createUuid();
        item.sequence.name = QStringLiteral("Sequence %1").arg(i + 1);
        sequences << item;
    }

    SystemClock clock;
    PopupViewOptions options;
    options.clock = &clock;
    options.animated = false;
    options.promptKeyLabel = QStringLiteral("Ctrl+P");
    const int runs = 50;
    std::vector<double> ms;
    for (int run = 0; run < runs + 3; ++run) {
        PopupModel model;
        model.setPhase(PopupPhase::TooLong{});
        model.setActions(actions);
        model.setSequences(sequences);
        model.setHistoryItemID(QUuid::createUuid());
        model.setArmedActionID(QStringLiteral("fix"));
        PopupView view(model, options);
        view.show();
        QCoreApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        model.setPhase(PopupPhase::Actions{});  // builds the list and measures it
        const double built = timer.nsecsElapsed() / 1e6;
        // Lays it out; the window's own repaint is left out, the paint below stands for it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const double laid = timer.nsecsElapsed() / 1e6;
        if (qEnvironmentVariableIsSet("BENCH_DETAIL")) std::printf("build %.2f layout %.2f\n", built, laid - built);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (qEnvironmentVariableIsSet("BENCH_DETAIL")) std::printf("paint %.2f\n", elapsed - laid);
        QCoreApplication::processEvents();
        if (run >= 3) ms.push_back(elapsed);  // the first runs warm the caches
    }
    std::sort(ms.begin(), ms.end());
    std::printf("popup action list (5 built-in, 30 custom, 5 sequences): lay out and paint median %.2f ms, "
                "p90 %.2f ms, max %.2f ms over %d runs (aim: under 8 ms)\n",
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), runs);
    return 0;
}
