#include "App/LinuxEnvironment.h"

#include "Actions/ActionCatalogue.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Actions/Destination.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/ContextualTextEmbedder.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/HistorySearchCaches.h"
#include "Clipboard/LinkPreviewService.h"
#include "Clipboard/SemanticHistorySearch.h"
#include "Dictation/DictationModelStore.h"
#include "Dictation/DictationWarmup.h"
#include "LocalModel/LinuxLocalModelRuntime.h"
#include "LocalModel/LinuxTokenizerLibrary.h"
#include "LocalModel/RowParallel.h"
#include "Platform/SecretServiceModule.h"
#include "Platform/LinuxKeychain.h"
#include "Images/TextExtractor.h"
#include "MCP/MCPConfig.h"
#include "Base/NewFile.h"
#include "Platform/AppPaths.h"
#include "Platform/AudioInputModule.h"
#include "Platform/PocketSphinxSpeechEngine.h"
#include "Platform/X11ConnectionLoss.h"
#include "Platform/X11DesktopCompositor.h"
#include "Platform/X11MouseClickWatch.h"
#include "Popup/OtherAppClicks.h"
#include "Popup/PopupPanelController.h"
#include "Platform/UserDefaults.h"
#include "Providers/MLXModelRuntime.h"
#include "Providers/MLXModelStore.h"
#include "Providers/EngineChain.h"
#include "Providers/MLXProvider.h"
#include "Providers/OllamaProvider.h"
#include "Providers/OllamaResolveCache.h"
#include "Providers/OllamaSentenceEmbedding.h"
#include "Settings/DiagnosticsReporter.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QThreadPool>
#include <QLocale>
#include <QStandardPaths>

#include <time.h>

namespace {

xcb_connection_t* applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The popup on this display: the keyless window over the popup's view, the pointer and screens
// through Qt, the session's click watch and compositing manager.
std::unique_ptr<PopupPanelController> makeX11Popup(Pasteboard& pasteboard, Workspace& workspace,
                                                   const ActionSequenceStore& sequences,
                                                   const ActionCatalogue& catalogue, Clock& clock,
                                                   UserDefaults& defaults, const KeyTap& keyTap) {
    auto compositor = std::make_shared<X11DesktopCompositor>(applicationConnection());
    PopupPanelController::Environment env;
    env.clock = &clock;
    env.defaults = &defaults;
    env.makeWindow = [&clock, &workspace, &keyTap, compositor](PopupModel& model, std::function<void()> onResize) {
        return PopupWindow::keyless(
            model, std::move(onResize), clock, compositor, [&workspace](const QUrl& url) { workspace.open(url); },
            [&keyTap] { return keyTap.isRunning(); });
    };
    env.actionCatalogue = [&catalogue] { return catalogue.all(); };
    env.runnableSequences = [&sequences](const QList<TextAction>& actions) {
        return sequences.runnableSequences(actions);
    };
    env.writeOwnText = [&pasteboard](const QString& text) { return ClipboardWriter::write(text, std::nullopt, pasteboard); };
    env.changeCount = [&pasteboard] { return pasteboard.changeCount(); };
    env.pointerLocation = PopupPlacement::qtPointerLocation;
    env.screens = PopupPlacement::qtScreens;
    env.watchOtherAppClicks = OtherAppClicks::watcher(std::make_shared<X11MouseClickWatch>(), OtherAppClicks::isOwnWindowAt);
    env.hasModalWindow = PopupClickMonitor::applicationHasModalWindow;
    return std::make_unique<PopupPanelController>(std::move(env));
}

std::optional<QString> chooseFolderWithDialog() {
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save Here"));
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

// Seconds since boot, counting while the machine sleeps.
double bootSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The settings window's places on this machine, and the clock of the Engine tab's test.
void fillSettingsPlaces(AppCoordinator::Environment& env) {
    if (!env.engineUptime) env.engineUptime = bootSeconds;
    AIToolsModel::Environment& tools = env.aiTools;
    if (tools.claudeExtensions.isEmpty())
        tools.claudeExtensions = AppPaths::configHome() + QStringLiteral("/Claude/Claude Extensions");
    if (tools.zentokExtensions.isEmpty())
        tools.zentokExtensions = AppPaths::configHome() + QStringLiteral("/zentok/mcp/extensions");
    if (tools.bundle.bridgePath.isEmpty()) tools.bundle.bridgePath = MCPConfig::bridgePath();
    if (tools.bundle.outputFolder.isEmpty()) tools.bundle.outputFolder = MCPConfig::baseURL();
    DiagnosticsExport::Environment& diagnostics = env.diagnostics;
    if (diagnostics.reportFolder.isEmpty()) diagnostics.reportFolder = DiagnosticsReporter::reportFolder();
    if (diagnostics.actionsPath.isEmpty()) diagnostics.actionsPath = CustomActionStore::storeURL();
    if (diagnostics.downloadsFolder.isEmpty())
        diagnostics.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!env.installedBrowsers) env.installedBrowsers = Destination::installedBrowsers;
    if (!env.ollamaInstalled)
        env.ollamaInstalled = [&defaults = *env.defaults] { return EngineChain::ollamaIsInstalled(defaults); };
}

}  // namespace

LinuxEnvironment::LinuxEnvironment()
    : m_pasteboard(QGuiApplication::clipboard()),
      m_workspace(applicationConnection()),
      m_spellChecker(QLocale::system().name()) {}
LinuxEnvironment::~LinuxEnvironment() {
    // Work still on the pool (a text recognition, a file read) may use these facilities.
    QThreadPool::globalInstance()->waitForDone();
}

TerminationSignals::DisplayLossWatch LinuxEnvironment::displayLossWatch() {
    return {.watch = X11ConnectionLoss::install, .report = X11ConnectionLoss::report};
}

AppCoordinator::Environment LinuxEnvironment::fill(AppCoordinator::Environment env) {
    if (!env.clock) env.clock = &m_clock;
    if (!env.defaults) env.defaults = &m_defaults;
    if (!env.pasteboard) env.pasteboard = &m_pasteboard;
    if (!env.workspace) env.workspace = &m_workspace;
    if (!env.keychain) {
        if (!m_keychain) {
            m_secretService = std::make_unique<SecretServiceModule>(SecretServiceModule::defaultPath());
            m_keychain = std::make_unique<LinuxKeychain>(*m_secretService, *env.clock);
        }
        env.keychain = m_keychain.get();
    }
    if (!env.archiveWriter) env.archiveWriter = &m_archiveWriter;
    if (!env.appleScript) env.appleScript = &m_appleScript;
    if (!env.shortcuts) env.shortcuts = &m_shortcuts;
    if (!env.cloudFolder) env.cloudFolder = &m_cloudFolder;
    if (!env.spellChecker) env.spellChecker = &m_spellChecker;
    if (!env.keyTap) env.keyTap = &m_keyTap;
    if (!env.keySynthesizer) env.keySynthesizer = &m_keySynthesizer;
    if (!env.globalHotKeys) env.globalHotKeys = &m_globalHotKeys;
    if (!env.network) env.network = &m_network;
    if (!env.scripts) env.scripts = &m_scripts;
    if (env.homeFolder.isEmpty()) env.homeFolder = QDir::homePath();
    if (!env.hardLink) env.hardLink = NewFile::hardLink;
    if (!env.regionSelector) env.regionSelector = &m_regionSelector;
    if (!env.imageWorker) env.imageWorker = &m_imageWorker;
    if (!env.extractText)
        env.extractText = [&recognizer = m_textRecognizer, &worker = *env.imageWorker](QByteArray png) {
            return TextExtractor::extractText(std::move(png), recognizer, worker);
        };
    if (!env.chooseFolder) env.chooseFolder = chooseFolderWithDialog;
    if (!env.legacyDefaults) env.legacyDefaults = [] { return UserDefaults::legacy(); };
    if (!env.random) env.random = MCPConfig::systemRandomFill;
    if (!env.importRequest) {
        if (!m_importRequest) m_importRequest = std::make_unique<ActionImportRequest>();
        env.importRequest = m_importRequest.get();
    }
    if (!env.excludedApps) {
        if (!m_excludedApps) m_excludedApps = std::make_unique<ExcludedApps>(*env.defaults);
        env.excludedApps = m_excludedApps.get();
    }
    if (!env.searchCaches) {
        if (!m_searchCaches) m_searchCaches = std::make_unique<HistorySearchCaches>();
        env.searchCaches = m_searchCaches.get();
    }
    if (!env.historyStore) {
        if (!m_historyStore) {
            auto options = ClipboardHistoryStore::optionsFromSettings(*env.defaults, ClipboardHistoryStore::defaultBaseURL(),
                                                                      *env.clock);
            options.richFlavors = [&pasteboard = *env.pasteboard] { return ClipRichFlavors::read(pasteboard); };
            m_historyStore = std::make_unique<ClipboardHistoryStore>(std::move(options), *env.clock, *env.defaults,
                                                                     *env.searchCaches);
        }
        env.historyStore = m_historyStore.get();
    }
    if (!env.sequenceStore) {
        if (!m_sequenceStore) m_sequenceStore = std::make_unique<ActionSequenceStore>(*env.defaults);
        env.sequenceStore = m_sequenceStore.get();
    }
    if (!env.customActions) {
        if (!m_customActions) m_customActions = std::make_unique<CustomActionStore>(*env.sequenceStore, *env.defaults);
        env.customActions = m_customActions.get();
    }
    if (!env.catalogue) {
        if (!m_catalogue) m_catalogue = std::make_unique<ActionCatalogue>(*env.customActions);
        env.catalogue = m_catalogue.get();
    }
    if (!env.semanticSearch) {
        if (!m_semanticSearch) {
            auto endpoint = [&defaults = *env.defaults](const QString& path) {
                return OllamaProvider::endpoint(OllamaProvider::baseURL(defaults), path);
            };
            auto embedder = std::make_unique<ContextualTextEmbedder>(
                std::make_unique<OllamaSentenceEmbedding>(endpoint, *env.clock, *env.network), *env.clock);
            const QString index = QDir(ClipboardHistoryStore::defaultBaseURL())
                                      .filePath(QString::fromLatin1(SemanticHistorySearch::kIndexFileName));
            m_semanticSearch =
                std::make_unique<SemanticHistorySearch>(std::move(embedder), index, *env.clock, *env.defaults,
                                                        env.searchCaches->signatures());
        }
        env.semanticSearch = m_semanticSearch.get();
    }
    if (!env.linkPreviews) {
        if (!m_linkPreviews)
            m_linkPreviews =
                std::make_unique<LinkPreviewService>(ClipboardHistoryStore::defaultBaseURL(), *env.clock, *env.network);
        env.linkPreviews = m_linkPreviews.get();
    }
    if (!env.makePopup)
        env.makePopup = [&pasteboard = *env.pasteboard, &workspace = *env.workspace, &clock = *env.clock,
                         &defaults = *env.defaults, &keyTap = *env.keyTap](const ActionSequenceStore& sequences,
                                                                            const ActionCatalogue& catalogue) {
            return makeX11Popup(pasteboard, workspace, sequences, catalogue, clock, defaults, keyTap);
        };
    if (!env.dictation.warmup) {
        if (!m_dictationWarmup) {
            m_speech = std::make_unique<PocketSphinxSpeechEngine>(PocketSphinxSpeechEngine::defaultSystemFolder(),
                                                                  PocketSphinxSpeechEngine::defaultModelsFolder(), *env.clock);
            m_dictationWarmup = std::make_unique<DictationWarmup>(*m_speech, systemUptime);
        }
        env.dictation.warmup = m_dictationWarmup.get();
    }
    if (!env.dictation.makeInput) env.dictation.makeInput = AudioInputModule::factory(AudioInputModule::defaultPath());
    if (!env.dictation.permission) env.dictation.permission = &m_microphonePermission;
    if (!env.dictation.uptime) env.dictation.uptime = systemUptime;
    if (env.dictation.transcriptFolder.isEmpty())
        env.dictation.transcriptFolder = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Dictation"));
    if (!env.dictationModels) {
        if (!m_dictationModels) m_dictationModels = std::make_unique<DictationModelStore>(
                *env.dictation.warmup, *env.clock, PocketSphinxSpeechEngine::defaultModelsFolder());
        env.dictationModels = m_dictationModels.get();
    }
    if (!env.ollamaCache) {
        if (!m_ollamaCache) m_ollamaCache = std::make_unique<OllamaResolveCache>();
        env.ollamaCache = m_ollamaCache.get();
    }
    if (!env.localModelRuntime) {
        if (!m_localModelRuntime) {
            m_rows = std::make_unique<RowParallel>(RowParallel::coreCount());
            m_tokenizers = std::make_unique<LinuxTokenizerLibrary>();
            m_localModelLayer = std::make_unique<LinuxLocalModelRuntime>(*m_rows);
            m_localModelRuntime = std::make_unique<MLXModelRuntime>(
                *m_localModelLayer, *m_tokenizers, *env.clock,
                [&defaults = *env.defaults] { return MLXModelStore::installedModelDirectory(defaults); });
        }
        env.localModelRuntime = m_localModelRuntime.get();
    }
    if (!env.localModelStore) {
        if (!m_localModelStore) {
            MLXModelStore::Options options;
            options.clock = env.clock;
            options.defaults = env.defaults;
            options.unloadModel = [runtime = env.localModelRuntime] { runtime->unload(); };
            m_localModelStore = std::make_unique<MLXModelStore>(std::move(options));
        }
        env.localModelStore = m_localModelStore.get();
    }
    if (!env.ollamaProvider) {
        if (!m_ollamaProvider)
            m_ollamaProvider = std::make_shared<OllamaProvider>(*env.ollamaCache, *env.clock, *env.defaults, *env.network);
        env.ollamaProvider = m_ollamaProvider;
    }
    if (!env.mlxProvider) {
        if (!m_mlxProvider) m_mlxProvider = std::make_shared<MLXProvider>(*env.localModelRuntime);
        env.mlxProvider = m_mlxProvider;
    }
    fillSettingsPlaces(env);
    return env;
}
