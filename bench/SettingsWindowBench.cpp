// Main-thread time of the settings window's first show() (building every pane) and of a tab
// switch, on the current X display, with in-memory settings.
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ExcludedApps.h"
#include "Platform/HunspellSpellChecker.h"
#include "Platform/LibzipArchiveWriter.h"
#include "Platform/LinuxCloudFolder.h"
#include "Platform/LinuxOnDeviceLanguageModel.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsModel.h"
#include "support/FakeLocalModelSource.h"
#include "support/SessionDesktop.h"
#include "Settings/SettingsWindow.h"
#include "Settings/SettingsWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SystemClock clock;
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    ActionImportRequest importRequest;
    ActionSequenceStore sequences(dir.path() + QStringLiteral("/action-sequences.json"));
    CustomActionStore actions(sequences, dir.path() + QStringLiteral("/custom-actions.json"));
    ExcludedApps excluded(defaults);
    ClipboardHistoryStore history(dir.path(), 200, std::nullopt, {}, true, std::nullopt, clock, defaults);
    SettingsModel::Environment env{&defaults, &importRequest, &actions, &sequences, &history, &excluded, {}};
    LinuxCloudFolder cloud;
    LinuxOnDeviceLanguageModel onDevice;
    LibzipArchiveWriter zipWriter;
    env.cloudFolder = &cloud;
    env.onDevice = &onDevice;
    env.archiveWriter = &zipWriter;
    HunspellSpellChecker spelling(QLocale::system().name());
    env.spelling = &spelling;
    env.clock = &clock;
    // This session's desktop, as the program's own settings window has.
    SessionDesktop desktop;
    env.workspace = &desktop.workspace;
    env.pasteboard = &desktop.pasteboard;
    env.appleScript = &desktop.scripts;
    // The Engine tab shows a model that is not downloaded, as on a fresh profile.
    FakeLocalModelSource localModel;
    env.localModel = &localModel;

    SettingsWindowController controller(env);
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

    constexpr int runs = 90;
    std::vector<double> switches;
    const auto& tabs = SettingsModel::tabs();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer s;
        s.start();
        controller.view()->setSelectedTab(tabs[(i + 1) % tabs.size()].tab);
        controller.window()->repaint();
        switches.push_back(s.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(switches.begin(), switches.end());
    std::printf("settings first show(): %.1f ms in show(), %.1f ms to mapped (aim: < 150 ms)\n", build, mapped);
    std::printf("settings tab switch with repaint: median %.2f ms, max %.2f ms over %d runs (aim: < 16 ms)\n",
                switches[switches.size() / 2], switches.back(), runs);
    UserDefaults::setStandard(nullptr);
    return 0;
}
