// Time from show() to the popup's window being mapped and exposed, on the current X display: the
// real popup (its view over the built-in action catalogue, the desktop's compositing manager and
// click watch), shown for a copy with a history item as the copy road shows it.
#include "BenchMode.h"
#include "Actions/ActionRegistry.h"
#include "Clipboard/CopyEvent.h"
#include "Platform/SystemClock.h"
#include "Platform/X11DesktopCompositor.h"
#include "Platform/X11MouseClickWatch.h"
#include "Popup/OtherAppClicks.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QUuid>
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SystemClock clock;
    UserDefaults defaults;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    auto compositor = std::make_shared<X11DesktopCompositor>(x11 ? x11->connection() : nullptr);
    QWidget* window = nullptr;
    PopupPanelController::Environment env;
    env.actionCatalogue = [] { return ActionRegistry::defaults(); };
    env.clock = &clock;
    env.defaults = &defaults;
    env.makeWindow = [&](PopupModel& model, std::function<void()> onResize) {
        PopupWindow built = PopupWindow::keyless(model, std::move(onResize), clock, compositor, [](const QUrl&) {}, [] { return true; });
        window = built.widget;
        return built;
    };
    env.runnableSequences = [](const QList<TextAction>&) { return QList<std::pair<ActionSequence, QList<TextAction>>>{}; };
    env.writeOwnText = [](const QString&) { return false; };
    env.changeCount = [] { return qint64(0); };
    env.pointerLocation = PopupPlacement::qtPointerLocation;
    env.screens = PopupPlacement::qtScreens;
    // As the program does: showing subscribes to clicks in other programs.
    env.watchOtherAppClicks = OtherAppClicks::watcher(std::make_shared<X11MouseClickWatch>(), OtherAppClicks::isOwnWindowAt);
    env.hasModalWindow = PopupClickMonitor::applicationHasModalWindow;
    PopupPanelController controller(std::move(env));

    CopyEvent event;
    event.text = QStringLiteral("A copied sentence to act on.");
    const int runs = BenchMode::pick(40, 3);
    std::vector<double> times;
    for (int i = 0; i < runs + 1; ++i) {
        QElapsedTimer t;
        t.start();
        controller.show(event, QUuid::createUuid());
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
    std::printf("popup with its action list (%d actions in the catalogue), show → mapped: median %.2f ms, min %.2f ms, "
                "max %.2f ms over %d runs (aim: < 30 ms)\n",
                int(ActionRegistry::defaults().size()), times[times.size() / 2], times.front(), times.back(), runs);
    return 0;
}
