// Main-thread time of the Actions pane after a change of the custom-action store, with 200
// actions all shown: the list reads its rows again, rebuilds them, lays the pane out and repaints.
#include "SettingsBenchEnvironment.h"
#include "Settings/CustomActionListModel.h"
#include "Settings/SettingsWindow.h"
#include "Settings/SettingsWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SettingsBenchEnvironment bench;
    for (int i = 0; i < 200; ++i) {
        CustomActionStore::Fields fields;
        fields.name = QStringLiteral("Action %1").arg(i);
        fields.prompt = QStringLiteral("Rewrite the copied text in the style of entry %1").arg(i);
        if (i % 3 == 0) fields.script = QStringLiteral("function transform(input) { return input.toUpperCase(); }");
        if (i % 4 == 0) fields.minOutputRatio = 0.5;
        if (i % 5 == 0) fields.destination = QStringLiteral("file:/tmp/out");
        bench.actions.add(fields);
    }
    SettingsWindowController controller(bench.environment());
    controller.show();
    controller.model()->customActionList().toggleShowAll();
    controller.model()->setSelectedTab(SettingsModel::SettingsTab::actions);
    QElapsedTimer t;
    t.start();
    while (!(controller.window()->windowHandle() && controller.window()->windowHandle()->isExposed())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (t.elapsed() > 3000) {
            std::fprintf(stderr, "the settings window was not mapped within 3 s\n");
            return 1;
        }
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    constexpr int runs = 30;
    std::vector<double> redraws;
    for (int i = 0; i < runs; ++i) {
        const QUuid last = bench.actions.actions().last().id;
        QElapsedTimer s;
        s.start();
        bench.actions.moveToTop(last);  // one store change, as a drop or a menu move makes
        QCoreApplication::processEvents();  // the list's rebuild runs once control returns
        // The layout requests the rebuild posted: until they ran, the frame shows the old order.
        QCoreApplication::sendPostedEvents();
        controller.window()->repaint();
        redraws.push_back(s.nsecsElapsed() / 1e6);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::sort(redraws.begin(), redraws.end());
    std::printf("actions pane redraw after a store change, 200 actions shown: median %.1f ms, max %.1f ms over %d runs "
                "(aim: < 30 ms)\n",
                redraws[redraws.size() / 2], redraws.back(), runs);
    return 0;
}
