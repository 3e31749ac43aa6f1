// Main-thread time of the settings window's first show() (building the pane it shows), how soon
// after mapping the other panes are ready, and of a tab switch, on the current X display, with
// in-memory settings.
#include "SettingsBenchEnvironment.h"
#include "Settings/SettingsWindow.h"
#include "Settings/SettingsWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SettingsBenchEnvironment bench;
    SettingsWindowController controller(bench.environment());
    QElapsedTimer t;
    t.start();
    controller.show();
    const double build = t.nsecsElapsed() / 1e6;
    while (!(controller.window()->windowHandle() && controller.window()->windowHandle()->isExposed())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (t.elapsed() > 3000) {
            std::fprintf(stderr, "the settings window was not mapped within 3 s\n");
            return 1;
        }
    }
    const double mapped = t.nsecsElapsed() / 1e6;
    const auto& tabs = SettingsModel::tabs();
    const auto allPanesBuilt = [&] {
        for (const SettingsModel::TabInfo& info : tabs)
            if (!controller.window()->findChild<QScrollArea*>(info.rawValue)) return false;
        return true;
    };
    while (!allPanesBuilt()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (t.elapsed() > 5000) {
            std::fprintf(stderr, "the other panes were not built within 5 s\n");
            return 1;
        }
    }
    const double rest = t.nsecsElapsed() / 1e6 - mapped;

    constexpr int runs = 90;
    std::vector<double> switches;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer s;
        s.start();
        controller.model()->setSelectedTab(tabs[(i + 1) % tabs.size()].tab);
        controller.window()->repaint();
        switches.push_back(s.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(switches.begin(), switches.end());
    std::printf("settings first show(): %.1f ms in show(), %.1f ms to mapped (aim: < 150 ms); the other panes ready %.1f ms later\n",
                build, mapped, rest);
    std::printf("settings tab switch with repaint: median %.2f ms, max %.2f ms over %d runs (aim: < 16 ms)\n",
                switches[switches.size() / 2], switches.back(), runs);
    return 0;
}
