#pragma once
// What the settings window is built over in the settings benchmarks: in-memory settings, empty
// stores in a scratch folder, this machine's facilities and this session's desktop, and a local
// model that is not downloaded, as on a fresh profile.
#include "Actions/ActionCatalogue.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Actions/Destination.h"
#include "Actions/ScriptRunner.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ExcludedApps.h"
#include "HotKeys/SystemShortcutConflict.h"
#include "Platform/HunspellSpellChecker.h"
#include "Platform/LibzipArchiveWriter.h"
#include "Platform/LinuxCloudFolder.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "Platform/X11GlobalHotKeys.h"
#include "Providers/EngineChain.h"
#include "Settings/SettingsModel.h"
#include "support/FakeLocalModelSource.h"
#include "support/SessionDesktop.h"
#include "support/SettingsPlaces.h"
#include "support/TestPaths.h"

#include <QLocale>
#include <QTemporaryDir>

struct SettingsBenchEnvironment {
    QTemporaryDir dir;
    SystemClock clock;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    ActionImportRequest importRequest;
    ActionSequenceStore sequences{defaults, dir.path() + QStringLiteral("/action-sequences.json")};
    CustomActionStore actions{sequences, defaults, dir.path() + QStringLiteral("/custom-actions.json")};
    // The built-ins and the store's actions, as the program hands them to the window.
    ActionCatalogue catalogue{actions};
    ExcludedApps excluded{defaults};
    ClipboardHistoryStore history{{.baseURL = dir.path(), .maxItems = 200}, clock, defaults, searchCaches};
    LinuxCloudFolder cloud;
    LibzipArchiveWriter zipWriter;
    HunspellSpellChecker spelling{QLocale::system().name()};
    SessionDesktop desktop;
    FakeLocalModelSource localModel;
    ScriptRunner scripts{testing_support::scriptHelperProgram(), clock};
    X11OwnPostGuards postGuards;
    X11GlobalHotKeys hotKeys{postGuards};
    SystemShortcutConflict shortcutConflicts{hotKeys};

    SettingsModel::Environment environment() {
        SettingsModel::Environment env{&defaults, &importRequest, &actions, &sequences, &history, &excluded,
                                       [this] { return catalogue.all(); }};
        env.cloudFolder = &cloud;
        env.archiveWriter = &zipWriter;
        env.spelling = &spelling;
        env.clock = &clock;
        env.workspace = &desktop.workspace;
        env.pasteboard = &desktop.pasteboard;
        env.appleScript = &desktop.scripts;
        env.localModel = &localModel;
        env.scripts = &scripts;
        env.shortcutConflicts = &shortcutConflicts;
        env.network = &desktop.network;
        env.uptime = [this] { return clock.now().toMSecsSinceEpoch() / 1000.0; };
        // The settings window's places, all in the bench's folder.
        testing_support::placeAITools(env.aiTools, QDir(dir.path()), testing_support::bridgeProgram());
        env.diagnostics = testing_support::diagnosticsPlaces(QDir(dir.path()));
        env.installedBrowsers = Destination::installedBrowsers;
        env.ollamaInstalled = [this] { return EngineChain::ollamaIsInstalled(defaults); };
        return env;
    }
};
