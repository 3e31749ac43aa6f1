#include "App/AppCoordinator.h"

#include "Actions/ActionExecutor.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/ActionShare.h"
#include "Actions/CustomActionStore.h"
#include "Actions/ScriptRunner.h"
#include "Popup/PopupControllerExecutorPopup.h"
#include "App/Triggers.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/HistoryPauseDuration.h"
#include "Clipboard/LastPasteRecorder.h"
#include "Clipboard/LinkPreviewService.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Dictation/DictationWarmup.h"
#include "History/HistoryManagerWindowController.h"
#include "History/HistoryWindowController.h"
#include "Clipboard/SemanticHistorySearch.h"
#include "Images/ScreenCapturer.h"
#include "Images/TextExtractor.h"
#include "MCP/MCPConfig.h"
#include "Base/AtomicFile.h"
#include "Base/Required.h"
#include "Platform/Keychain.h"
#include "MCP/MCPTools.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Onboarding/StoreTourLocalModel.h"
#include "Platform/ScreenRecordingPermission.h"
#include "Providers/MLXModelRuntime.h"
#include "Providers/MLXModelStore.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "HotKeys/SystemShortcutConflict.h"
#include "Platform/KeySynthesizer.h"
#include "Platform/X11MouseClickWatch.h"
#include "Platform/X11RegionSelector.h"
#include "Popup/KeylessPanel.h"
#include "Popup/OtherAppClicks.h"
#include "Popup/PopupPanelController.h"
#include "Providers/AppleOnDeviceProvider.h"
#include "Providers/EngineChain.h"
#include "Providers/MLXProvider.h"
#include "Providers/OllamaProvider.h"
#include "Providers/OllamaResolveCache.h"
#include "MenuBar/MenuBarModel.h"
#include "MenuBar/StatusMenuView.h"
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

namespace {

const QString kDidMigrateKey = QStringLiteral("didMigrateFromVorlang");
const QString kDidShowOnboardingKey = QStringLiteral("didShowOnboarding");
const QStringList kLegacyKeys = {QStringLiteral("triggerMode"),  QStringLiteral("preferredEngine"),
                                 QStringLiteral("ollamaHost"),   QStringLiteral("ollamaModel"),
                                 QStringLiteral("captureHotKey"), QStringLiteral("lastImageSaveFolder")};

// In a terminal Ctrl+Shift+V is the terminal's own paste (and the key our paste posts there):
// a hot key on that combination leaves it to the terminal.
bool isTerminalPaste(Workspace& workspace, const KeyChord& chord) {
    if (!(chord == KeyChord{Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier})) return false;
    const std::optional<RunningApp> front = workspace.frontmostApplication();
    return front && KeySynthesizer::isTerminalClass(front->windowClass);
}

DictationController::Environment dictationEnvironment(DictationController::Environment env, Clock& clock,
                                                      UserDefaults& defaults) {
    if (!env.clock) env.clock = &clock;
    if (!env.defaults) env.defaults = &defaults;
    return env;
}

std::unique_ptr<PopupPanelController> makeRealPopup(Pasteboard& pasteboard, Workspace& workspace, Clock& clock,
                                                    UserDefaults& defaults) {
    PopupPanelController::Environment env;
    env.clock = &clock;
    env.defaults = &defaults;
    env.runnableSequences = [](const QList<TextAction>& actions) {
        return ActionSequenceStore::shared().runnableSequences(actions);
    };
    env.writeOwnText = [&pasteboard](const QString& text) { return ClipboardWriter::write(text, std::nullopt, pasteboard); };
    env.changeCount = [&pasteboard] { return pasteboard.changeCount(); };
    env.openURL = [&workspace](const QUrl& url) { workspace.open(url); };
    env.watchOtherAppClicks = OtherAppClicks::watcher(std::make_shared<X11MouseClickWatch>());
    return std::make_unique<PopupPanelController>(std::move(env));
}

// The desktop facilities every service is handed: a missing one is the caller's mistake.
AppCoordinator::Environment checkedDesktop(AppCoordinator::Environment env) {
    required(env.pasteboard, "pasteboard");
    required(env.workspace, "workspace");
    required(env.appleScript, "script runner");
    required(env.shortcuts, "shortcut runner");
    required(env.keyTap, "key tap");
    required(env.keySynthesizer, "key synthesizer");
    required(env.globalHotKeys, "global hot keys");
    return env;
}

}  // namespace

AppCoordinator::AppCoordinator(Environment environment, QObject* parent)
    : QObject(parent),
      m_env(checkedDesktop(std::move(environment))),
      m_clock(required(m_env.clock, "clock")),
      m_defaults(required(m_env.defaults, "defaults")),
      m_phoneSync(nullptr, &m_clock, &m_defaults, m_env.workspace),
      m_dictation(dictationEnvironment(m_env.dictation, m_clock, m_defaults)) {
    if (!m_env.makePopup)
        m_env.makePopup = [&pasteboard = *m_env.pasteboard, &workspace = *m_env.workspace, &clock = m_clock,
                           &defaults = m_defaults] {
            return makeRealPopup(pasteboard, workspace, clock, defaults);
        };
    if (!m_env.legacyDefaults) m_env.legacyDefaults = [] { return UserDefaults::legacy(); };
    if (!m_env.importRequest) {
        m_ownImportRequest = std::make_unique<ActionImportRequest>();
        m_env.importRequest = m_ownImportRequest.get();
    }
    m_importRequest = m_env.importRequest;
    if (!m_env.excludedApps) {
        m_ownExcludedApps = std::make_unique<ExcludedApps>(m_defaults);
        m_env.excludedApps = m_ownExcludedApps.get();
    }
    m_excludedApps = m_env.excludedApps;
    m_lastPaste = std::make_unique<LastPasteRecorder>(
        [this] { return m_historyStore->isEnabled() && !m_historyStore->isPaused(); }, *m_env.pasteboard);

    // The build order matters: later services may read earlier ones when they are wired.
    trace(QStringLiteral("watcher"));
    m_watcher = std::make_unique<PasteboardWatcher>(*m_env.pasteboard, *m_env.workspace, m_clock);
    trace(QStringLiteral("phoneSync"));
    trace(QStringLiteral("interceptor"));
    m_interceptor = std::make_unique<PasteInterceptor>(*m_env.keyTap, *m_env.keySynthesizer, *m_lastPaste,
                                                       *m_env.workspace);
    trace(QStringLiteral("popup"));
    m_popup = m_env.makePopup();
    setUpImageTools();
    trace(QStringLiteral("menuBar"));
    m_menuBar = std::make_unique<MenuBarModel>(
        MenuBarModel::Environment{m_excludedApps, nullptr, m_env.workspace, &m_defaults, &m_clock, m_env.pasteboard});
    trace(QStringLiteral("settingsWindow"));
    {
        SettingsModel::Environment settings;
        settings.clock = &m_clock;
        settings.defaults = &m_defaults;
        settings.engines = engineSource();
        settings.importRequest = m_importRequest;
        settings.excludedApps = m_excludedApps;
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
        m_settingsWindow = std::make_unique<SettingsWindowController>(std::move(settings));
    }
    trace(QStringLiteral("onboardingWindow"));
    m_onboardingWindow = std::make_unique<OnboardingWindowController>();
    trace(QStringLiteral("hotKeys"));
    m_hotKeys = std::make_unique<HotKeyManager>(*m_env.globalHotKeys);
    // The conflict checks ask the desktop's own hot-key layer what other programs hold.
    SystemShortcutConflict::setProbe(m_env.globalHotKeys);
    m_hotKeys->passesThrough = [&workspace = *m_env.workspace](HotKeyManager::ID id, const KeyChord& chord) {
        return id == HotKeyManager::ID::history && isTerminalPaste(workspace, chord);
    };
    trace(QStringLiteral("historyStore"));
    m_historyStore = &ClipboardHistoryStore::shared();  // created here when nobody did before
    m_linkPreviews = std::make_unique<LinkPreviewService>(ClipboardHistoryStore::defaultBaseURL(), m_clock);
    m_semanticSearch = SemanticHistorySearch::overOllama(m_clock, m_defaults);
    m_historyStore->setRichFlavorReader(
        [&pasteboard = *m_env.pasteboard] { return ClipboardHistoryStore::readRichFlavors(pasteboard); });
    trace(QStringLiteral("servicesProvider"));
    m_servicesProvider = std::make_unique<ServicesProvider>(&m_clock, &m_defaults, m_env.pasteboard);
    trace(QStringLiteral("dictation"));
    trace(QStringLiteral("mcpServer"));
    m_mcpTools = std::make_unique<MCPToolbox>(MCPToolbox::Environment{m_historyStore, nullptr, m_env.pasteboard,
                                                                        m_env.workspace, &m_clock,
                                                                        CustomActionBuilder::askingEngines(engineSource())});
    {
        MCPServer::Environment server;
        server.keychain = m_env.keychain;
        server.defaults = &m_defaults;
        server.clock = &m_clock;
        server.random = m_env.random;
        m_mcpServer = std::make_unique<MCPServer>(std::move(server));
    }
    trace(QStringLiteral("updater"));
    trace(QStringLiteral("engines"));
    m_appleProvider = m_env.appleProvider ? m_env.appleProvider : std::make_shared<AppleOnDeviceProvider>();
    m_ollamaProvider = m_env.ollamaProvider ? m_env.ollamaProvider
                                            : std::make_shared<OllamaProvider>(*m_env.ollamaCache, m_clock, m_defaults);
    m_mlxProvider = m_env.mlxProvider ? m_env.mlxProvider : std::make_shared<MLXProvider>(*m_env.localModelRuntime);
}

AppCoordinator::~AppCoordinator() {
    SystemShortcutConflict::setProbe(nullptr);
    MCPTools::transformRunner() = nullptr;
    if (m_executor) m_executor->cancel();
}

void AppCoordinator::trace(const QString& step) const {
    if (m_env.trace) m_env.trace(step);
}

HistoryWindowController& AppCoordinator::historyWindow() {
    if (!m_historyWindow) {
        m_historyWindow = std::make_unique<HistoryWindowController>(*m_historyStore, *m_linkPreviews,
                                                                    *m_env.workspace, m_clock, m_defaults);
        SemanticHistorySearch& search = *m_semanticSearch;
        m_historyWindow->rank = [&search](QString query, QList<ClipItem> items) {
            return search.rank(std::move(query), std::move(items));
        };
    }
    return *m_historyWindow;
}

HistoryManagerWindowController& AppCoordinator::historyManagerWindow() {
    if (!m_historyManagerWindow)
        m_historyManagerWindow = std::make_unique<HistoryManagerWindowController>(
            *m_historyStore, *m_env.workspace, HistoryManagerWindowController::serviceLinks(*m_linkPreviews), QLocale(),
            m_clock);
    return *m_historyManagerWindow;
}

ActionExecutor& AppCoordinator::executor() {
    if (!m_executor) {
        m_executor = std::make_unique<ActionExecutor>(
            engineSource(), *m_env.pasteboard,
            Destination::Desktop{*m_env.workspace, *m_env.appleScript, *m_env.shortcuts}, m_clock, m_defaults);
    }
    return *m_executor;
}

EngineList AppCoordinator::engineChain() const {
    return EngineChain::resolve(m_appleProvider, m_ollamaProvider, m_mlxProvider, m_defaults);
}

std::function<EngineList()> AppCoordinator::engineSource() {
    QPointer<AppCoordinator> self(this);
    return [self]() -> EngineList { return self ? self->engineChain() : EngineList{}; };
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
    connect(&CustomActionStore::shared(), &CustomActionStore::actionRemoved, this,
            [&defaults = m_defaults](const QString& actionID) { PhoneSyncAutoAction::clear(actionID, defaults); });

    trace(QStringLiteral("start.textRecognition"));
    installTextRecognition();
    trace(QStringLiteral("start.semanticSearch"));
    m_semanticSearch->start(*m_historyStore);

    trace(QStringLiteral("start.menuBar"));
    m_settingsWindow->onCheckForUpdates = [self] {
        if (self) self->m_updater.checkForUpdates();
    };
    m_settingsWindow->isAutoUpdateOn = [self] { return self ? self->m_updater.automaticallyChecksForUpdates() : true; };
    m_settingsWindow->onAutoUpdateChange = [self](bool on) {
        if (self) self->m_updater.setAutomaticallyChecksForUpdates(on);
    };
    m_onboardingWindow->onTriggersChange = [self] {
        if (self) self->applyTriggers();
    };
    m_onboardingWindow->onTryCopy = [self](const QString& text) {
        if (self) self->demoCopy(text);
    };
    wireOnboarding();
    m_menuBar->providers = {m_appleProvider, m_mlxProvider, m_ollamaProvider};
    m_menuBar->onToggleEnabled = [self](bool on) {
        if (self) self->setEnabled(on);
    };
    m_menuBar->onRevert = [self] {
        if (self) self->revert();
    };
    m_menuBar->canRevert = [self] { return self && self->canRevert(); };
    m_menuBar->currentActionsCopyShortcut = [&defaults = m_defaults] {
        return Triggers::rawValue(Triggers::actionsCopyShortcut(defaults));
    };
    m_menuBar->onSetActionsCopyShortcut = [self](const QString& raw) {
        if (!self) return;
        self->m_defaults.set(QLatin1String(Triggers::kActionsCopyShortcutKey), raw);
        self->applyTriggers();
    };
    m_menuBar->currentHistoryPasteShortcut = [&defaults = m_defaults] {
        return Triggers::rawValue(Triggers::historyPasteShortcut(defaults));
    };
    m_menuBar->onSetHistoryPasteShortcut = [self](const QString& raw) {
        if (!self) return;
        self->m_defaults.set(QLatin1String(Triggers::kHistoryPasteShortcutKey), raw);
        self->applyTriggers();
    };
    m_menuBar->lastFailure = [self]() -> std::optional<QString> {
        return self ? self->executor().lastFailure() : std::nullopt;
    };
    m_menuBar->phoneSyncProblem = [self]() -> std::optional<QString> {
        return self ? self->m_phoneSync.problem() : std::nullopt;
    };
    m_menuBar->onToggleSettings = [self] {
        if (self) self->m_settingsWindow->toggle();
    };
    m_menuBar->isSettingsOpen = [self] { return self && self->m_settingsWindow->isOpen(); };
    m_menuBar->onCheckForUpdates = [self] {
        if (!self) return;
        self->m_updater.checkForUpdates();
        if (self->m_menuBar->onShowMessage)
            self->m_menuBar->onShowMessage(QStringLiteral("Check for Updates"), MenuBarModel::updatesMessage);
    };
    m_menuBar->onShowTour = [self] {
        if (self) self->m_onboardingWindow->show();
    };
    m_menuBar->onPauseHistory = [self](HistoryPauseDuration duration) {
        if (self) self->pauseHistory(duration.rawValue());
    };
    m_menuBar->onResumeHistory = [self] {
        if (self) self->m_historyStore->resume();
    };
    m_menuBar->isAccessibilityTrusted = [self] { return self && self->m_interceptor->isTrusted(); };
    m_menuBar->accessibilityMissingReason = [self] {
        return self ? self->m_interceptor->promptAndOpenAccessibilitySettings() : QString();
    };
    installTrayIcon();
    m_menuBar->install();

    trace(QStringLiteral("start.watcher"));
    wireWatcher();
    trace(QStringLiteral("start.interceptor"));
    wireInterceptor();
    trace(QStringLiteral("start.popup"));
    wirePopup();
    wireImageActions();
    trace(QStringLiteral("start.dictation"));
    wireDictation();
    trace(QStringLiteral("start.executor"));
    wireExecutor();
    trace(QStringLiteral("start.mcpAndPhone"));
    wireOthers();
    trace(QStringLiteral("start.servicesProvider"));
    m_servicesProvider->popup = m_popup.get();
    m_servicesProvider->engines = engineSource();
    m_servicesBus = std::make_unique<ServicesBus>(*m_servicesProvider);
    if (m_env.claimBusName) m_servicesBus->registerOn(QDBusConnection::sessionBus());
    m_menuBar->onCaptureRegion = [self] {
        if (self) self->captureRegion();
    };
    m_menuBar->onToggleDictation = [self] {
        if (self) self->toggleDictation();
    };
    m_menuBar->isDictating = [self] { return self && self->m_dictation.isActive(); };
    wireDictationModel();
    m_menuBar->isHotKeyTaken = [self](const QString& settingsKey) {
        if (!self) return false;
        for (quint32 id : std::as_const(self->m_takenHotKeys))
            if (HotKeyManager::settingsKey(HotKeyManager::ID(id)) == settingsKey) return true;
        return false;
    };
    m_menuBar->onShowHistory = [self] {
        if (self) self->historyManagerWindow().show();
    };
    trace(QStringLiteral("start.settingsHotKeys"));
    m_settingsWindow->onHotKeyChange = [self](const QString& id) { return self && self->applyCaptureHotKey(id); };
    m_settingsWindow->onHistoryHotKeyChange = [self](const QString& id) {
        return self && self->applyHistoryHotKey(id);
    };
    m_settingsWindow->onOverrideHotKeyChange = [self](const QString& id) {
        return self && self->applyOverrideHotKey(id);
    };
    m_settingsWindow->onDictateHotKeyChange = [self](const QString& id) {
        return self && self->applyDictateHotKey(id);
    };
    m_settingsWindow->onHistorySettingsChange = [self] {
        if (self) self->applyTriggers();
    };
    m_settingsWindow->onTriggersChange = [self] {
        if (self) self->applyTriggers();
    };
    trace(QStringLiteral("start.historyWindows"));
    wireHistoryWindows();

    trace(QStringLiteral("start.hotKeys"));
    applyCaptureHotKey();
    applyHistoryHotKey();
    applyOverrideHotKey();
    applyDictateHotKey();

    trace(QStringLiteral("start.triggers"));
    applyTriggers();
    trace(QStringLiteral("start.mcpState"));
    applyMCPState();
    trace(QStringLiteral("start.phoneSyncState"));
    m_phoneSync.applyState();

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
    m_warmupTimer = m_clock.schedule(kWarmupDelaySeconds, [warmup = m_env.dictation.warmup] {
        warmup->prewarm();
        ScriptRunner::prepare();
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

void AppCoordinator::wireWatcher() {
    QPointer<AppCoordinator> self(this);
    m_watcher->onCopy = [self](const CopyEvent& event) {
        if (self) self->handleCopy(event);
    };
    m_watcher->onImageCopy = [self](const ImageCopyEvent& event) {
        if (self) self->handleImageCopy(event);
    };
    m_watcher->onRemoteCopy = [self](const CopyEvent& event) {
        if (self) self->handleRemoteHandoff(event);
    };
}

void AppCoordinator::wireInterceptor() {
    QPointer<AppCoordinator> self(this);
    PasteInterceptor& i = *m_interceptor;
    i.onPasteKey = [self] { return self ? self->decidePasteKey() : PasteKeyDecision::passThrough; };
    i.onShowHistory = [self] {
        if (self) self->historyWindow().show(true, 0);
    };
    i.onTextTrigger = [self](int count) {
        if (self) self->handleTextTrigger(count);
    };
    i.onPasteOriginalRequested = [self] {
        if (self) self->pasteOriginal();
    };
    i.isPopupVisible = [self] { return self && self->isPopupVisibleForKeys(); };
    i.isHistoryVisible = [self] { return self && self->m_historyWindow && self->m_historyWindow->isVisible(); };
    i.onEscape = [self] {
        if (self) self->m_popup->dismiss();
    };
    i.onPopupKey = [self](PopupNavKey key) { return self && self->handlePopupKey(key); };
    i.onCopyKey = [self] {
        if (self) self->armCopyPopup();
    };
    i.onKeyDown = [self] {
        if (self) self->m_dictation.deferPauseStop();
    };
    i.onForeignCopy = [self] {
        if (self) self->disarmCopyPopup();
    };
}

void AppCoordinator::wirePopup() {
    QPointer<AppCoordinator> self(this);
    PopupPanelController& p = *m_popup;
    p.onInvoke = [self](const ActionInvocation& invocation, const CopyEvent& event) {
        if (self) self->executor().run(invocation, event, PopupControllerExecutorPopup::of(self->m_popup.get()), false);
    };
    p.onInvokeSequence = [self](const PopupModel::SequenceItem& item, const CopyEvent& event, bool autoTriggered) {
        if (self)
            self->executor().runSequence(item.sequence, item.steps, event,
                                         PopupControllerExecutorPopup::of(self->m_popup.get()), autoTriggered, false);
    };
    p.onDismissed = [self] {
        if (!self) return;
        self->cancelInFlightWork();
        if (self->m_popup->model().phase().is(PopupPhase::dictating)) self->m_dictation.cancel();
        self->m_interceptor->popupVisibilityChanged();
    };
    p.onRemoveFromHistory = [self](const QUuid& id) {
        if (self) self->m_historyStore->remove(id);
    };
    p.onRunPrompt = [self](const QString& text, const CopyEvent& event) {
        if (self) self->runCopyPrompt(text, event);
    };
    p.onCancelRequested = [self] {
        if (self) self->cancelInFlightWork();
    };
    p.model().onInstallAction = [self] {
        if (self) self->acceptInstallOffer();
    };
    // The popup's keys are grabbed only while it shows: follow its window's showing and hiding,
    // and its phase (a dictation in the popup leaves the keys to the application).
    if (auto* keyless = dynamic_cast<KeylessPanel*>(&p.panel())) keyless->widget()->installEventFilter(this);
    QObject::connect(&p.model(), &PopupModel::changed, this, [self](PopupModel::Field) {
        if (self) self->m_interceptor->popupVisibilityChanged();
    });
}

void AppCoordinator::wireExecutor() {
    QPointer<AppCoordinator> self(this);
    ActionExecutor& e = executor();
    e.pasteSynthesizer = [self] { return self && self->m_interceptor->synthesizePaste(); };
    e.contextProvider = [self](const CopyEvent& event) {
        return self ? self->captureActionContext(event) : ActionContext{};
    };
    e.resultPublisher = [self](const QString& result, const QString& title) {
        if (self) self->m_phoneSync.publishResult(result, title, self->m_clock.now());
    };
}

void AppCoordinator::wireOthers() {
    QPointer<AppCoordinator> self(this);
    // The closure only forwards: the coroutine keeps its own copies, so replacing the runner
    // while a call is suspended leaves that call intact.
    MCPTools::transformRunner() = [self](QString text, TextAction action, std::optional<QString> language) {
        return toolsTransform(self, std::move(text), std::move(action), std::move(language));
    };
    m_mcpServer->setToolCaller([self](QString name, nlohmann::json arguments) {
        return MCPTools::call(std::move(name), std::move(arguments), self ? self->m_mcpTools.get() : nullptr);
    });
    m_phoneSync.onReceiveText = [self](const QString& text) { return self && self->handlePhoneText(text); };
    // The settings pane shows why sync stopped as soon as it does.
    m_phoneSync.onProblemChanged = [self] {
        if (SettingsModel* view = self ? self->m_settingsWindow->view() : nullptr) Q_EMIT view->stateChanged();
    };
}

QCoro::Task<std::optional<QString>> AppCoordinator::toolsTransform(QPointer<AppCoordinator> self, QString text,
                                                                  TextAction action, std::optional<QString> language) {
    if (!self) co_return std::nullopt;
    co_return co_await self->executor().transformText(std::move(text), std::move(action), std::move(language),
                                                      HeadlessActionRun::Caller::aiTools);
}

void AppCoordinator::wireHistoryWindows() {
    QPointer<AppCoordinator> self(this);
    wirePicker();
    m_settingsWindow->onManageHistory = [self] {
        if (self) self->historyManagerWindow().show();
    };
    m_settingsWindow->onPhoneSyncChange = [self] {
        if (!self) return;
        self->m_phoneSync.applyState();
        if (!self->m_phoneSync.isPolling()) self->cancelPhoneTexts();
    };
    m_settingsWindow->onOpenPhoneSyncFolder = [self] {
        if (self) self->m_phoneSync.openFolder();
    };
    m_settingsWindow->onMCPSettingsChange = [self] {
        if (self) self->applyMCPState();
    };
    m_settingsWindow->onRegenerateMCPToken = [self] {
        if (self) self->regenerateMCPToken();
    };
    m_settingsWindow->phoneSyncProblem = [self]() -> std::optional<QString> {
        return self ? self->m_phoneSync.problem() : std::nullopt;
    };
    m_settingsWindow->mcpServerProblem = [self]() -> std::optional<QString> {
        return self ? self->m_mcpServer->startFailure() : std::nullopt;
    };
    m_settingsWindow->isAccessibilityTrusted = [self] { return self && self->m_interceptor->isTrusted(); };
    m_settingsWindow->promptForAccessibility = [self] {
        return self ? self->m_interceptor->promptAndOpenAccessibilitySettings() : QString();
    };
    m_mcpServer->onStateChange = [self] {
        if (!self) return;
        if (SettingsModel* view = self->m_settingsWindow->view()) view->notifyMCPServerState();
    };
}

// ---------------------------------------------------------------------------------------------
// Status menu switches

void AppCoordinator::setEnabled(bool enabled) {
    m_isEnabled = enabled;
    applyTriggers();
    applyMCPState();
    if (enabled)
        m_phoneSync.applyState();
    else {
        m_phoneSync.stop();
        cancelPhoneTexts();
    }
}

bool AppCoordinator::canRevert() {
    const auto& last = executor().lastTransformation();
    return last && last != m_revertedTransformation;
}

void AppCoordinator::revert() {
    // Putting the input back uses the transformation up: a second revert does nothing.
    if (!canRevert()) return;
    const ActionExecutor::Transformation last = *executor().lastTransformation();
    ClipboardWriter::write(last.original, std::nullopt, *m_env.pasteboard);
    m_revertedTransformation = last;
}

void AppCoordinator::pauseHistory(const QString& durationRawValue) {
    const auto duration = HistoryPauseDuration::fromRawValue(durationRawValue);
    if (!duration) return;
    m_historyStore->setPause(duration->pauseStartingAt(m_clock.now()));
}

// ---------------------------------------------------------------------------------------------
// Migration of the former product's settings

void AppCoordinator::migrateLegacyDefaultsIfNeeded() {
    UserDefaults& defaults = m_defaults;
    if (defaults.boolean(kDidMigrateKey)) return;
    const std::unique_ptr<UserDefaults> legacy = m_env.legacyDefaults();
    if (!legacy) return;  // tried again at the next launch
    for (const QString& key : kLegacyKeys) {
        if (defaults.contains(key)) continue;
        const QVariant value = legacy->value(key);
        if (value.typeId() == QMetaType::QString) defaults.set(key, value.toString());
    }
    defaults.set(kDidMigrateKey, true);
    m_logger.info(QStringLiteral("Migrated settings from the legacy Vorlang defaults domain"));
}

// ---------------------------------------------------------------------------------------------
// Popup visibility

bool AppCoordinator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) m_interceptor->popupVisibilityChanged();
    return QObject::eventFilter(watched, event);
}

void AppCoordinator::wireOnboarding() {
    QPointer<AppCoordinator> self(this);
    OnboardingModel::Services& tour = m_onboardingWindow->services;
    tour.clock = &m_clock;
    tour.defaults = &m_defaults;
    tour.accessibilityTrusted = [self] { return self && self->m_interceptor->isTrusted(); };
    tour.requestAccessibility = [self] { return self ? self->m_interceptor->promptAndOpenAccessibilitySettings() : QString(); };
    tour.screenCaptureGranted = [self] { return self && self->m_env.screenRecording && self->m_env.screenRecording->isGranted(); };
    tour.requestScreenCapture = [self]() -> QString {
        if (!self || !self->m_env.screenRecording) return {};
        self->m_env.screenRecording->request();
        if (self->m_env.screenRecording->isGranted()) return {};
        return QStringLiteral("Screen Recording isn’t granted yet; it counts from the next start of Quillory.");
    };
    tour.regionCaptureAvailable = true;
    // The settings window's panes are not part of this build yet: the tour says so.
    tour.settingsPanesAvailable = SettingsWindowController::kPanesAvailable;
    m_onboardingWindow->makeLocalModel = [store = m_env.localModelStore, runtime = m_env.localModelRuntime] {
        return std::make_unique<StoreTourLocalModel>(*store, *runtime);
    };
}
