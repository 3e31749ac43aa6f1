// Time from show() to the popup's window being mapped and exposed, on the current X display.
#include "Clipboard/CopyEvent.h"
#include "Popup/KeylessPanel.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"

#include <QApplication>
#include <QElapsedTimer>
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto keyless = std::make_unique<KeylessPanel>();
    QWidget* window = keyless->widget();
    SystemClock clock;
    UserDefaults defaults;
    PopupPanelController::Environment env;
    env.clock = &clock;
    env.defaults = &defaults;
    env.panel = std::move(keyless);
    PopupPanelController controller(std::move(env));

    CopyEvent event;
    event.text = QStringLiteral("A copied sentence to act on.");
    constexpr int runs = 40;
    std::vector<double> times;
    for (int i = 0; i < runs + 1; ++i) {
        QElapsedTimer t;
        t.start();
        controller.show(event);
        while (!(window->windowHandle() && window->windowHandle()->isExposed())) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (t.elapsed() > 2000) {
                std::fprintf(stderr, "the popup was not mapped within 2 s\n");
                return 1;
            }
        }
        const double ms = t.nsecsElapsed() / 1e6;
        if (i > 0) times.push_back(ms);  // the first show also creates the native window
        controller.dismiss();
        spin(200);  // the fade-out ends and the window is unmapped
    }
    std::sort(times.begin(), times.end());
    std::printf("popup show → mapped: median %.2f ms, min %.2f ms, max %.2f ms over %d runs (aim: < 30 ms)\n",
                times[times.size() / 2], times.front(), times.back(), runs);
    return 0;
}
