#include "App/AppCoordinator.h"

#include "App/CopyRoad.h"
#include "App/DesktopActionContext.h"
#include "App/DictationDeliveryRoad.h"
#include "App/DictationRoad.h"
#include "App/HistoryWindows.h"
#include "App/HotKeysRoad.h"
#include "App/MCPRoad.h"
#include "App/PasteKeysRoad.h"
#include "App/PasteKeyAnswers.h"
#include "App/PhoneTextRoad.h"
#include "App/PickerAnswers.h"
#include "App/PickerRoad.h"
#include "App/SettingsRoad.h"
#include "App/StatusMenuAnswers.h"
#include "App/StatusMenuRoad.h"

#include "Actions/ActionExecutor.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionCatalogue.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Actions/ScriptRunner.h"
#include "App/Triggers.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/LastPasteRecorder.h"
#include "Clipboard/LinkPreviewService.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Dictation/DictationWarmup.h"
#include "History/HistoryManagerWindowController.h"
#include "History/HistoryWindowController.h"
#include "Clipboard/SemanticHistorySearch.h"
#include "Clipboard/HistorySearchWarmup.h"
#include "Images/ScreenCapturer.h"
#include "MCP/MCPConfig.h"
#include "Base/AtomicFile.h"
#include "Base/Required.h"
#include "Platform/DisplaySession.h"
#include "Platform/Keychain.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Onboarding/StoreTourLocalModel.h"
#include "Providers/MLXModelRuntime.h"
#include "Providers/MLXModelStore.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Platform/KeySynthesizer.h"
#include "Platform/KeyTap.h"
#include "Popup/PopupPanelController.h"
#include "Providers/EngineChain.h"
#include "Providers/OllamaResolveCache.h"
#include "MenuBar/MenuBarModel.h"
#include "Widgets/StatusMenuView.h"
#include "Services/ServicesBus.h"
#include "Services/ServicesProvider.h"
#include "Settings/LocalModelSource.h"
#include "Settings/SettingsWindowController.h"
#include "Sync/PhoneSyncAutoAction.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {

const QString kDidMigrateKey = QStringLiteral("didMigrateFromVorlang");
const QString kDidShowOnboardingKey = QStringLiteral("didShowOnboarding");
const QStringList kLegacyKeys = {QStringLiteral("triggerMode"),  QStringLiteral("preferredEngine"),
                                 QStringLiteral("ollamaHost"),   QStringLiteral("ollamaModel"),
                                 QStringLiteral("captureHotKey"), QStringLiteral("lastImageSaveFolder")};

// In a terminal with keyboard copy Ctrl+Shift+V is its own paste (and the key our paste posts
// there): a hot key on that combination leaves it to the terminal. xterm binds nothing to it.
bool isTerminalPaste(Workspace& workspace, const KeyChord& chord) {
    if (!(chord == KeyChord{Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier})) return false;
    const std::optional<RunningApp> front = workspace.frontmostApplication();
    return front && KeySynthesizer::terminalKind(front->windowClass) == TerminalKind::shiftedKeys;
}

DictationController::Environment dictationEnvironment(DictationController::Environment env, Clock& clock,
                                                      UserDefaults& defaults) {
    if (!env.clock) env.clock = &clock;
    if (!env.defaults) env.defaults = &defaults;
    return env;
}

// Every facility and store the services are handed: a missing one is the caller's mistake.
AppCoordinator::Environment checked(AppCoordinator::Environment env) {
    required(env.clock, "clock");
    required(env.defaults, "defaults");
    required(env.pasteboard, "pasteboard");
    required(env.workspace, "workspace");
    required(env.appleScript, "script runner");
    required(env.shortcuts, "shortcut runner");
    required(env.keyTap, "key tap");
    required(env.keySynthesizer, "key synthesizer");
    required(env.globalHotKeys, "global hot keys");
    required(env.network, "network access");
    required(env.scripts, "script action runner");
    required(env.homeFolder, "home folder");
    required(env.hardLink, "hard-link call");
    required(env.cloudFolder, "cloud folder");
    required(env.archiveWriter, "archive writer");
    required(env.keychain, "keychain");
    required(env.spellChecker, "spell checker");
    required(env.regionSelector, "region selector");
    required(env.importRequest, "action import request");
    required(env.excludedApps, "excluded apps");
    required(env.searchCaches, "history search caches");
    required(env.historyStore, "history store");
    required(env.sequenceStore, "sequence store");
    required(env.customActions, "custom action store");
    required(env.catalogue, "action catalogue");
    required(env.dictationModels, "dictation model store");
    required(env.dictation.warmup, "dictation warmup");
    required(env.localModelStore, "local model store");
    required(env.localModelRuntime, "local model runtime");
    required(env.ollamaCache, "Ollama model cache");
    required(env.displaySession, "display session");
    required(env.ollamaProvider.get(), "Ollama engine");
    required(env.mlxProvider.get(), "local engine");
    required(env.makePopup, "popup factory");
    required(env.legacyDefaults, "legacy settings opener");
    required(env.imageWorker, "image worker");
    required(env.extractText, "text extraction");
    required(env.semanticSearch, "meaning search");
    required(env.linkPreviews, "link previews");
    required(env.chooseFolder, "folder chooser");
    required(env.random, "random source");
    required(env.engineUptime, "Engine tab uptime");
    required(env.aiTools.claudeExtensions, "Claude extensions folder");
    required(env.aiTools.zentokExtensions, "zentok extensions folder");
    required(env.aiTools.bundle.bridgePath, "bridge program");
    required(env.aiTools.bundle.outputFolder, "bundle output folder");
    required(env.diagnostics.reportFolder, "report folder");
    required(env.diagnostics.actionsPath, "custom actions file");
    required(env.diagnostics.downloadsFolder, "downloads folder");
    required(env.installedBrowsers, "browser listing");
    required(env.ollamaInstalled, "Ollama check");
    return env;
}

}  // namespace

AppCoordinator::AppCoordinator(Environment environment, QObject* parent)
    : QObject(parent),
      m_env(checked(std::move(environment))),
      m_clock(*m_env.clock),
      m_defaults(*m_env.defaults),
      m_shortcutConflicts(*m_env.globalHotKeys),
      m_importRequest(m_env.importRequest),
      m_excludedApps(m_env.excludedApps),
      m_historyStore(m_env.historyStore),
      m_dictation(dictationEnvironment(m_env.dictation, m_clock, m_defaults)) {
    // Top to bottom in the order things come alive: each is handed only what stands above it.
    // Where two need each other, a small object built before both answers for one of them.
    trace(QStringLiteral("engines"));
    m_ollamaProvider = m_env.ollamaProvider;
    m_mlxProvider = m_env.mlxProvider;
    m_lastPaste = std::make_unique<LastPasteRecorder>(
        [this] { return m_historyStore->isEnabled() && !m_historyStore->isPaused(); }, *m_env.pasteboard);
    trace(QStringLiteral("watcher"));
    m_watcher = std::make_unique<PasteboardWatcher>(*m_env.pasteboard, *m_env.workspace, m_clock);
    trace(QStringLiteral("popup"));
    m_popup = m_env.makePopup(*m_env.sequenceStore, *m_env.catalogue);
    m_capturer = std::make_unique<ScreenCapturer>(*m_env.regionSelector, *m_env.pasteboard);
    trace(QStringLiteral("historySearch"));
    m_searchWarmupQueue = std::make_unique<QThreadPool>();
    m_searchWarmupQueue->setMaxThreadCount(1);
    m_searchWarmupQueue->setThreadPriority(QThread::LowPriority);
    m_searchWarmup = std::make_unique<HistorySearchWarmup>(*m_historyStore, *m_env.searchCaches, *m_searchWarmupQueue);
    trace(QStringLiteral("historyWindows"));  // the picker itself is built on first use
    m_pickerAnswers = std::make_unique<PickerAnswers>(*m_env.catalogue, m_clock, *m_env.keySynthesizer, *m_env.semanticSearch);
    m_historyWindows = std::make_unique<HistoryWindows>(*m_historyStore, *m_env.searchCaches, *m_env.linkPreviews,
                                                        *m_env.workspace, m_clock, m_defaults, m_pickerAnswers->queries());
    trace(QStringLiteral("interceptor"));
    m_pasteKeyAnswers = std::make_unique<PasteKeyAnswers>(*m_popup, *m_historyWindows, *m_env.workspace, *m_excludedApps);
    m_interceptor = std::make_unique<PasteInterceptor>(*m_env.keyTap, *m_env.keySynthesizer, *m_lastPaste,
                                                       *m_env.workspace, *m_env.pasteboard, m_pasteKeyAnswers->questions());
    trace(QStringLiteral("hotKeys"));
    m_hotKeys = std::make_unique<HotKeyManager>(
        *m_env.globalHotKeys, [&workspace = *m_env.workspace](HotKeyManager::ID id, const KeyChord& chord) {
            return id == HotKeyManager::ID::history && isTerminalPaste(workspace, chord);
        });
    trace(QStringLiteral("servicesProvider"));
    m_servicesProvider = std::make_unique<ServicesProvider>(
        &m_clock, &m_defaults, m_env.pasteboard,
        ServicesProvider::Hooks{.popup = m_popup.get(), .engines = engineSource(), .transform = {}});
    trace(QStringLiteral("executor"));
    m_actionContext =
        std::make_unique<DesktopActionContext>(*m_env.workspace, *m_historyStore, *m_lastPaste, *m_excludedApps);
    m_executor = std::make_unique<ActionExecutor>(
        engineSource(), *m_env.pasteboard, *m_historyStore,
        Destination::Desktop{*m_env.workspace, *m_env.appleScript, *m_env.shortcuts, *m_env.network, m_env.homeFolder,
                             m_env.hardLink},
        *m_env.scripts,
        m_clock, m_defaults, *m_actionContext, *m_interceptor);
    trace(QStringLiteral("mcpServer"));
    m_mcpTools = std::make_unique<MCPToolbox>(MCPToolbox::Environment{m_historyStore, m_env.customActions, m_env.catalogue, m_env.pasteboard,
                                                                        m_env.workspace, &m_clock,
                                                                        CustomActionBuilder::askingEngines(engineSource()),
                                                                        m_env.scripts, MCPToolbox::runningThrough(*m_executor)});
    {
        MCPServer::Environment server;
        server.keychain = m_env.keychain;
        server.defaults = &m_defaults;
        server.clock = &m_clock;
        server.random = m_env.random;
        server.tools = m_mcpTools.get();
        m_mcpServer = std::make_unique<MCPServer>(std::move(server));
    }
    buildRoads();
    buildWindows();
}

AppCoordinator::~AppCoordinator() {
    m_executor->cancel();
}

void AppCoordinator::buildRoads() {
    // Each road is handed the services it uses; a road that needs another road's action gets
    // that road, or the coordinator's own step for what spans several.
    ActionExecutor& executor = *m_executor;
    const auto cancelInFlight = [this] { cancelInFlightWork(); };

    trace(QStringLiteral("roads"));
    m_dictationDeliveryRoad = std::make_unique<DictationDeliveryRoad>(
        *m_popup, *m_interceptor, *m_historyStore, *m_env.catalogue, executor, *m_env.pasteboard, *m_env.workspace, m_defaults, m_clock);
    m_imageRoad = std::make_unique<ImageRoad>(ImageRoad::Collaborators{
        .popup = *m_popup, .history = *m_historyStore, .executor = executor, .interceptor = *m_interceptor,
        .watcher = *m_watcher, .capturer = *m_capturer, .dictation = m_dictation, .pasteboard = *m_env.pasteboard,
        .workspace = *m_env.workspace, .defaults = m_defaults, .clock = m_clock, .imageWorker = *m_env.imageWorker,
        .extractText = m_env.extractText, .chooseFolder = m_env.chooseFolder, .programSwitch = m_programSwitch, .cancelInFlightWork = cancelInFlight});
    m_pickerRoad = std::make_unique<PickerRoad>(PickerRoad::Collaborators{
        .windows = *m_historyWindows, .history = *m_historyStore, .sequences = *m_env.sequenceStore, .catalogue = *m_env.catalogue, .popup = *m_popup, .interceptor = *m_interceptor,
        .executor = executor, .images = *m_imageRoad, .pasteboard = *m_env.pasteboard,
        .clock = m_clock, .defaults = m_defaults,
        .cancelInFlightWork = cancelInFlight});
    m_dictationRoad = std::make_unique<DictationRoad>(DictationRoad::Collaborators{
        .dictation = m_dictation, .delivery = *m_dictationDeliveryRoad, .popup = *m_popup,
        .interceptor = *m_interceptor, .history = *m_historyStore, .models = *m_env.dictationModels,
        .pasteboard = *m_env.pasteboard, .workspace = *m_env.workspace, .appleScript = *m_env.appleScript,
        .defaults = m_defaults, .clock = m_clock, .uptime = m_env.dictation.uptime,
        .cancelInFlightWork = cancelInFlight});
    m_hotKeysRoad = std::make_unique<HotKeysRoad>(*m_hotKeys, *m_historyWindows, *m_popup, *m_excludedApps,
                                                  *m_env.workspace, *m_imageRoad, *m_dictationRoad, m_shortcutConflicts,
                                                  m_defaults);
    m_mcpRoad = std::make_unique<MCPRoad>(
        *m_mcpServer, [keychain = m_env.keychain]() -> Keychain& { return *keychain; }, m_env.random,
        m_programSwitch, m_defaults);
    m_phoneTextRoad = std::make_unique<PhoneTextRoad>(*m_historyStore, *m_env.catalogue, executor, m_defaults, m_clock);
    trace(QStringLiteral("phoneSync"));
    m_phoneSync = std::make_unique<PhoneSyncManager>(
        *m_env.cloudFolder, m_clock, m_defaults, *m_env.workspace,
        [&road = *m_phoneTextRoad](const QString& text) { return road.handlePhoneText(text); });
    connect(m_phoneTextRoad.get(), &PhoneTextRoad::resultReady, m_phoneSync.get(), &PhoneSyncManager::publishResult);
    connect(m_executor.get(), &ActionExecutor::resultDelivered, m_phoneSync.get(),
            [&phoneSync = *m_phoneSync, &clock = m_clock](const QString& result, const QString& title) {
                phoneSync.publishResult(result, title, clock.now());
            });
}

void AppCoordinator::buildWindows() {
    // The windows, and the roads that open them or follow what they ask.
    trace(QStringLiteral("settingsWindow"));
    {
        SettingsModel::Environment settings;
        settings.clock = &m_clock;
        settings.defaults = &m_defaults;
        settings.engines = engineSource();
        settings.importRequest = m_importRequest;
        settings.excludedApps = m_excludedApps;
        settings.historyStore = m_historyStore;
        settings.customActions = m_env.customActions;
        settings.actions = [&catalogue = *m_env.catalogue] { return catalogue.all(); };
        settings.sequenceStore = m_env.sequenceStore;
        settings.lastPaste = m_lastPaste.get();
        settings.workspace = m_env.workspace;
        settings.pasteboard = m_env.pasteboard;
        settings.appleScript = m_env.appleScript;
        PasteInterceptor* interceptor = m_interceptor.get();
        settings.accessibilityTrusted = [interceptor] { return interceptor->isTrusted(); };
        settings.requestAccessibility = [interceptor] { return interceptor->promptAndOpenAccessibilitySettings(); };
        m_localModelSource = std::make_unique<StoreLocalModelSource>(*m_env.localModelStore, *m_env.localModelRuntime);
        settings.localModel = m_localModelSource.get();
        settings.ollamaCache = m_env.ollamaCache;
        settings.cloudFolder = m_env.cloudFolder;
        settings.archiveWriter = m_env.archiveWriter;
        settings.spelling = m_env.spellChecker;
        settings.scripts = m_env.scripts;
        settings.shortcutConflicts = &m_shortcutConflicts;
        settings.network = m_env.network;
        settings.uptime = m_env.engineUptime;
        settings.aiTools = m_env.aiTools;
        settings.diagnostics = m_env.diagnostics;
        settings.installedBrowsers = m_env.installedBrowsers;
        settings.ollamaInstalled = m_env.ollamaInstalled;
        // What the window asks is answered by the roads and services built above.
        SettingsModel::Callbacks answers;
        HotKeysRoad& hotKeys = *m_hotKeysRoad;
        answers.onHotKeyChange = [&hotKeys](const QString& id) { return hotKeys.applyCaptureHotKey(id); };
        answers.onHistoryHotKeyChange = [&hotKeys](const QString& id) { return hotKeys.applyHistoryHotKey(id); };
        answers.onOverrideHotKeyChange = [&hotKeys](const QString& id) { return hotKeys.applyOverrideHotKey(id); };
        answers.onDictateHotKeyChange = [&hotKeys](const QString& id) { return hotKeys.applyDictateHotKey(id); };
        answers.isAutoUpdateOn = [&updater = m_updater] { return updater.automaticallyChecksForUpdates(); };
        answers.phoneSyncProblem = [&phoneSync = *m_phoneSync] { return phoneSync.problem(); };
        answers.mcpServerProblem = [&server = *m_mcpServer] { return server.startFailure(); };
        answers.mcpTokenProblem = [&mcp = *m_mcpRoad] { return mcp.tokenFailure(); };
        answers.mcpTokenPlace = [&mcp = *m_mcpRoad] { return mcp.tokenPlace(); };
        m_settingsWindow = std::make_unique<SettingsWindowController>(std::move(settings), std::move(answers));
    }
    trace(QStringLiteral("onboardingWindow"));
    {
        OnboardingModel::Services tour;
        tour.clock = &m_clock;
        tour.actions = m_env.customActions;
        tour.defaults = &m_defaults;
        PasteInterceptor* interceptor = m_interceptor.get();
        tour.accessibilityTrusted = [interceptor] { return interceptor->isTrusted(); };
        tour.requestAccessibility = [interceptor] { return interceptor->promptAndOpenAccessibilitySettings(); };
        DisplaySession* session = m_env.displaySession;
        tour.sessionNotice = [session] { return session->pendingNotice(); };
        tour.onSessionNoticeShown = [session] { session->noticeShown(); };
        m_onboardingWindow = std::make_unique<OnboardingWindowController>(
            std::move(tour), [store = m_env.localModelStore, runtime = m_env.localModelRuntime] {
                return std::make_unique<StoreTourLocalModel>(*store, *runtime);
            });
    }
    ActionExecutor& executor = *m_executor;
    const auto cancelInFlight = [this] { cancelInFlightWork(); };
    trace(QStringLiteral("copyAndPasteKeys"));
    m_copyRoad = std::make_unique<CopyRoad>(CopyRoad::Collaborators{
        .watcher = *m_watcher, .popup = *m_popup, .interceptor = *m_interceptor, .history = *m_historyStore,
        .sequences = *m_env.sequenceStore, .catalogue = *m_env.catalogue, .executor = executor, .excludedApps = *m_excludedApps, .importRequest = *m_importRequest,
        .settingsWindow = *m_settingsWindow, .dictation = m_dictation,
        .pasteboard = *m_env.pasteboard, .workspace = *m_env.workspace,
        .defaults = m_defaults, .clock = m_clock, .cancelInFlightWork = cancelInFlight});
    m_pasteKeysRoad = std::make_unique<PasteKeysRoad>(PasteKeysRoad::Collaborators{
        .watcher = *m_watcher, .interceptor = *m_interceptor, .popup = *m_popup, .history = *m_historyStore,
        .executor = executor, .windows = *m_historyWindows, .excludedApps = *m_excludedApps, .copy = *m_copyRoad,
        .dictation = m_dictation, .workspace = *m_env.workspace, .defaults = m_defaults, .clock = m_clock,
        .programSwitch = m_programSwitch});
    trace(QStringLiteral("menuBar"));
    m_statusMenuAnswers = std::make_unique<StatusMenuAnswers>(StatusMenuAnswers::Sources{
        .executor = executor, .phoneSync = *m_phoneSync, .interceptor = *m_interceptor,
        .settingsWindow = *m_settingsWindow, .dictation = m_dictation, .dictationModels = *m_env.dictationModels,
        .hotKeys = *m_hotKeysRoad, .session = *m_env.displaySession, .defaults = m_defaults});
    m_menuBar = std::make_unique<MenuBarModel>(
        MenuBarModel::Environment{m_excludedApps, m_historyStore, m_env.workspace, &m_defaults, &m_clock, m_env.pasteboard},
        EngineList{m_mlxProvider, m_ollamaProvider}, m_statusMenuAnswers->questions());
    m_statusMenuRoad = std::make_unique<StatusMenuRoad>(StatusMenuRoad::Collaborators{
        .menuBar = *m_menuBar, .answers = *m_statusMenuAnswers, .programSwitch = m_programSwitch, .executor = executor,
        .history = *m_historyStore, .phoneSync = *m_phoneSync,
        .settingsWindow = *m_settingsWindow, .onboardingWindow = *m_onboardingWindow,
        .updater = m_updater, .dictationModels = *m_env.dictationModels,
        .windows = *m_historyWindows, .pasteKeys = *m_pasteKeysRoad, .mcp = *m_mcpRoad, .phoneTexts = *m_phoneTextRoad,
        .images = *m_imageRoad, .dictationRoad = *m_dictationRoad,
        .pasteboard = *m_env.pasteboard, .session = *m_env.displaySession, .defaults = m_defaults, .clock = m_clock,
        .workspace = *m_env.workspace});
    m_settingsRoad = std::make_unique<SettingsRoad>(SettingsRoad::Collaborators{
        .settingsWindow = *m_settingsWindow, .onboardingWindow = *m_onboardingWindow, .updater = m_updater,
        .phoneSync = *m_phoneSync, .mcpServer = *m_mcpServer, .windows = *m_historyWindows,
        .pasteKeys = *m_pasteKeysRoad, .copy = *m_copyRoad, .phoneTexts = *m_phoneTextRoad, .mcp = *m_mcpRoad});
}

void AppCoordinator::trace(const QString& step) const {
    if (m_env.trace) m_env.trace(step);
}

HistoryWindowController& AppCoordinator::historyWindow() { return m_historyWindows->picker(); }

HistoryManagerWindowController& AppCoordinator::historyManagerWindow() { return m_historyWindows->manager(); }

bool AppCoordinator::hasHistoryWindow() const { return m_historyWindows->hasPicker(); }

EngineList AppCoordinator::engineChain() const {
    return EngineChain::resolve(m_ollamaProvider, m_mlxProvider, m_defaults);
}

std::function<EngineList()> AppCoordinator::engineSource() {
    QPointer<AppCoordinator> self(this);
    return [self]() -> EngineList { return self ? self->engineChain() : EngineList{}; };
}

void AppCoordinator::cancelInFlightWork() {
    m_executor->cancel();
    m_imageRoad->cancel();
    m_pickerRoad->cancelStack();
    m_dictationDeliveryRoad->cancelDictationAutomation();
}

// ---------------------------------------------------------------------------------------------
// Start

void AppCoordinator::start() {
    QPointer<AppCoordinator> self(this);
    UserDefaults& defaults = m_defaults;

    trace(QStringLiteral("start.migrateLegacyDefaults"));
    migrateLegacyDefaultsIfNeeded();
    trace(QStringLiteral("start.migrateShortcuts"));
    Triggers::migrateActionsCopyShortcutIfNeeded(defaults);
    Triggers::migrateHistoryPasteShortcutIfNeeded(defaults);

    trace(QStringLiteral("start.customActions"));
    connect(m_env.customActions, &CustomActionStore::actionRemoved, this,
            [&defaults = m_defaults](const QString& actionID) { PhoneSyncAutoAction::clear(actionID, defaults); });

    trace(QStringLiteral("start.textRecognition"));
    m_imageRoad->installTextRecognition();
    trace(QStringLiteral("start.semanticSearch"));
    m_env.semanticSearch->start(*m_historyStore);
    m_searchWarmup->start();

    trace(QStringLiteral("start.menuBar"));
    m_settingsRoad->wireUpdatesAndTour();
    installTrayIcon();
    m_menuBar->install();

    trace(QStringLiteral("start.watcher"));
    m_copyRoad->wire();
    trace(QStringLiteral("start.interceptor"));
    m_pasteKeysRoad->wire();
    trace(QStringLiteral("start.popup"));
    m_copyRoad->wirePopup();
    m_pasteKeysRoad->wirePopupVisibility();
    m_imageRoad->wireImageActions();
    trace(QStringLiteral("start.dictation"));
    m_dictationRoad->wire();
    trace(QStringLiteral("start.phoneSyncProblem"));
    m_settingsRoad->wirePhoneSyncProblem();
    trace(QStringLiteral("start.servicesProvider"));
    m_servicesBus = std::make_unique<ServicesBus>(*m_servicesProvider);
    if (m_env.claimBusName) m_servicesBus->registerOn(QDBusConnection::sessionBus());
    trace(QStringLiteral("start.settingsHotKeys"));
    m_settingsRoad->wireHotKeys();
    trace(QStringLiteral("start.historyWindows"));
    m_pickerRoad->wire();
    m_settingsRoad->wireServices();

    trace(QStringLiteral("start.hotKeys"));
    m_hotKeysRoad->applyCaptureHotKey();
    m_hotKeysRoad->applyHistoryHotKey();
    m_hotKeysRoad->applyOverrideHotKey();
    m_hotKeysRoad->applyDictateHotKey();

    trace(QStringLiteral("start.triggers"));
    m_pasteKeysRoad->applyTriggers();
    trace(QStringLiteral("start.mcpState"));
    m_mcpRoad->applyMCPState();
    trace(QStringLiteral("start.phoneSyncState"));
    m_phoneSync->applyState();

    if (m_env.displaySession->isWayland()) m_logger.info(DisplaySession::waylandNotice);
    m_logger.info(QStringLiteral("Quillory started (actions-on-copy: %1, history-paste: %2)")
                      .arg(Triggers::rawValue(Triggers::actionsCopyShortcut(defaults)),
                           Triggers::rawValue(Triggers::historyPasteShortcut(defaults))));

    if (!defaults.boolean(kDidShowOnboardingKey)) {
        // Stored first, so a crash during the tour never shows it again.
        defaults.set(kDidShowOnboardingKey, true);
        trace(QStringLiteral("start.tourScheduled"));
        m_tourTimer = m_clock.schedule(kTourDelaySeconds, [self] {
            if (self) self->m_onboardingWindow->show();
        });
    }
    trace(QStringLiteral("start.warmupScheduled"));
    m_warmupTimer = m_clock.schedule(kWarmupDelaySeconds, [warmup = m_env.dictation.warmup, actions = m_env.customActions,
                                                           scripts = m_env.scripts] {
        warmup->prewarm();
        // The waiting script helper is a process of its own with a JavaScript engine: started
        // only for a user who has a script action (a first script run without it starts one).
        const QList<CustomAction>& list = actions->actions();
        if (std::any_of(list.begin(), list.end(), [](const CustomAction& a) { return a.script.has_value(); }))
            scripts->prepare();
    });
}

void AppCoordinator::installTrayIcon() {
    if (!m_env.trayIcon) return;
    m_statusMenuView = std::make_unique<StatusMenuView>(*m_menuBar);
    m_statusMenuView->show();
}

QSystemTrayIcon* AppCoordinator::trayIcon() const {
    return m_statusMenuView ? &m_statusMenuView->trayIcon() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Migration of the former product's settings

void AppCoordinator::migrateLegacyDefaultsIfNeeded() {
    UserDefaults& defaults = m_defaults;
    if (defaults.boolean(kDidMigrateKey)) return;
    const std::unique_ptr<UserDefaults> legacy = m_env.legacyDefaults();
    if (!legacy) return;  // tried again at the next launch
    int migrated = 0;
    for (const QString& key : kLegacyKeys) {
        if (defaults.contains(key)) continue;
        const QVariant value = legacy->value(key);
        if (value.typeId() != QMetaType::QString) continue;
        defaults.set(key, value.toString());
        ++migrated;
    }
    defaults.set(kDidMigrateKey, true);
    // A fresh profile, or one whose former settings were all set already, took nothing over.
    if (migrated > 0) m_logger.info(QStringLiteral("Migrated settings from the legacy Vorlang defaults domain"));
}
