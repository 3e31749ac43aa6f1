#pragma once

#include "Actions/ActionImportRequest.h"
#include "Actions/ActionRegistry.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/Destination.h"
#include "Actions/ScriptRunner.h"
#include "Actions/CustomActionStore.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/LastPasteRecorder.h"
#include "HotKeys/SystemShortcutConflict.h"
#include "Platform/HunspellSpellChecker.h"
#include "Platform/LibzipArchiveWriter.h"
#include "Platform/LinuxAppleScriptRunner.h"
#include "Platform/LinuxCloudFolder.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "Providers/EngineChain.h"
#include "Providers/OllamaResolveCache.h"
#include "Settings/SettingsModel.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/FakeLocalModelSource.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"
#include "support/SettingsPlaces.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>

namespace settings_test {

inline void spin() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// build/settings-screenshots/, where the window tests leave their pictures.
inline QString screenshotFolder() {
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../settings-screenshots"));
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

// In-memory defaults and stores in a temporary folder: what a settings view observes.
struct SettingsFixture {
    QTemporaryDir dir;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    ManualClock clock;
    // The desktop the view works on: a scripted one, its clipboard and this desktop's script layer.
    FakeWorkspace desktop;
    FakePasteboard clipboard;
    LinuxAppleScriptRunner desktopScripts;
    ActionImportRequest importRequest;
    ActionSequenceStore sequences{defaults, dir.path() + QStringLiteral("/action-sequences.json")};
    CustomActionStore customActions{sequences, defaults, dir.path() + QStringLiteral("/custom-actions.json")};
    ExcludedApps excluded{defaults};
    LastPasteRecorder pasteRecorder{[] { return true; }, clipboard};
    std::unique_ptr<ClipboardHistoryStore> history = std::make_unique<ClipboardHistoryStore>(
        ClipboardHistoryStore::Options{.baseURL = dir.path(), .maxItems = 200}, clock, defaults, searchCaches);
    // The Engine tab's downloadable model.
    FakeLocalModelSource localModel;
    OllamaResolveCache ollamaCache;
    // This machine's cloud folder and ZIP writer, as the program hands in.
    LinuxCloudFolder desktopCloud;
    LibzipArchiveWriter zipWriter;
    HunspellSpellChecker desktopSpelling{QLocale::system().name()};
    // Script actions run in the real helper, whose time limit is real time.
    SystemClock scriptClock;
    ScriptRunner scripts{testing_support::scriptHelperProgram(), scriptClock};
    // The desktop's hot keys as a test sets them: which combinations other programs hold.
    FakeGlobalHotKeys hotKeys;
    SystemShortcutConflict shortcutConflicts{hotKeys};
    QNetworkAccessManager network;
    // Whether Ollama counts as installed: by default only a host other than the built-in one
    // says so, as on a machine without the Ollama program.
    std::function<bool()> ollamaInstalled = [this] {
        return EngineChain::ollamaIsInstalled(defaults, [](const QString&) { return false; });
    };
    // The catalogue the view sees: the built-ins and whatever a test adds.
    QList<TextAction> extraActions;

    SettingsModel::Environment environment() {
        SettingsModel::Environment env;
        env.defaults = &defaults;
        env.clock = &clock;
        env.importRequest = &importRequest;
        env.customActions = &customActions;
        env.sequenceStore = &sequences;
        env.historyStore = history.get();
        env.excludedApps = &excluded;
        env.lastPaste = &pasteRecorder;
        env.localModel = &localModel;
        env.ollamaCache = &ollamaCache;
        env.cloudFolder = &desktopCloud;
        env.archiveWriter = &zipWriter;
        env.spelling = &desktopSpelling;
        env.workspace = &desktop;
        env.pasteboard = &clipboard;
        env.appleScript = &desktopScripts;
        env.scripts = &scripts;
        env.shortcutConflicts = &shortcutConflicts;
        env.network = &network;
        env.actions = [this] { return ActionRegistry::defaults() + extraActions; };
        env.uptime = [this] { return clock.now().toMSecsSinceEpoch() / 1000.0; };
        // The settings window's places, all in the fixture's folder.
        testing_support::placeAITools(env.aiTools, QDir(dir.path()), dir.filePath(QStringLiteral("quillory-mcp-bridge")));
        env.diagnostics = testing_support::diagnosticsPlaces(QDir(dir.path()));
        // The browsers of the test's own desktop folders; Ollama as a test says.
        env.installedBrowsers = Destination::installedBrowsers;
        env.ollamaInstalled = [this] { return ollamaInstalled(); };
        return env;
    }

    static TextAction action(const QString& id, const QString& title) {
        TextAction a;
        a.id = id;
        a.title = title;
        a.promptTemplate = QStringLiteral("Do it: {{text}}");
        return a;
    }
};

}  // namespace settings_test
