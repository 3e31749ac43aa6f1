#include "App/SettingsRoad.h"

#include "App/CopyRoad.h"
#include "App/HistoryWindows.h"
#include "App/HotKeysRoad.h"
#include "App/MCPRoad.h"
#include "App/PasteKeysRoad.h"
#include "App/PhoneTextRoad.h"
#include "Clipboard/PasteInterceptor.h"
#include "History/HistoryManagerWindowController.h"
#include "MCP/MCPServer.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Platform/DisplaySession.h"
#include "Onboarding/StoreTourLocalModel.h"
#include "Platform/ScreenRecordingPermission.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/SoftwareUpdater.h"
#include "Sync/PhoneSyncManager.h"

SettingsRoad::SettingsRoad(Collaborators c)
    : m_settingsWindow(c.settingsWindow),
      m_onboardingWindow(c.onboardingWindow),
      m_updater(c.updater),
      m_phoneSync(c.phoneSync),
      m_mcpServer(c.mcpServer),
      m_interceptor(c.interceptor),
      m_windows(c.windows),
      m_screenRecording(c.screenRecording),
      m_localModelStore(c.localModelStore),
      m_localModelRuntime(c.localModelRuntime),
      m_customActions(c.customActions),
      m_session(c.session),
      m_defaults(c.defaults),
      m_clock(c.clock),
      m_pasteKeys(c.pasteKeys),
      m_hotKeys(c.hotKeys),
      m_copy(c.copy),
      m_phoneTexts(c.phoneTexts),
      m_mcp(c.mcp) {}

void SettingsRoad::wireUpdatesAndTour() {
    QPointer<SettingsRoad> self(this);
    m_settingsWindow.onCheckForUpdates = [self] {
        if (self) self->m_updater.checkForUpdates();
    };
    m_settingsWindow.isAutoUpdateOn = [self] { return self ? self->m_updater.automaticallyChecksForUpdates() : true; };
    m_settingsWindow.onAutoUpdateChange = [self](bool on) {
        if (self) self->m_updater.setAutomaticallyChecksForUpdates(on);
    };
    m_onboardingWindow.onTriggersChange = [self] {
        if (self) self->m_pasteKeys.applyTriggers();
    };
    m_onboardingWindow.onTryCopy = [self](const QString& text) {
        if (self) self->m_copy.demoCopy(text);
    };
    wireOnboarding();
}

void SettingsRoad::wireOnboarding() {
    QPointer<SettingsRoad> self(this);
    OnboardingModel::Services& tour = m_onboardingWindow.services;
    tour.clock = &m_clock;
    tour.actions = &m_customActions;
    tour.defaults = &m_defaults;
    tour.accessibilityTrusted = [self] { return self && self->m_interceptor.isTrusted(); };
    tour.requestAccessibility = [self] { return self ? self->m_interceptor.promptAndOpenAccessibilitySettings() : QString(); };
    tour.screenCaptureGranted = [self] { return self && self->m_screenRecording.isGranted(); };
    tour.requestScreenCapture = [self]() -> QString {
        if (!self) return {};
        self->m_screenRecording.request();
        if (self->m_screenRecording.isGranted()) return {};
        return QStringLiteral("Screen Recording isn’t granted yet; it counts from the next start of Quillory.");
    };
    tour.sessionNotice = [&session = m_session] { return session.pendingNotice(); };
    tour.onSessionNoticeShown = [&session = m_session] { session.noticeShown(); };
    m_onboardingWindow.makeLocalModel = [store = &m_localModelStore, runtime = &m_localModelRuntime] {
        return std::make_unique<StoreTourLocalModel>(*store, *runtime);
    };
}

void SettingsRoad::wirePhoneSyncProblem() {
    QPointer<SettingsRoad> self(this);
    connect(&m_phoneSync, &PhoneSyncManager::problemChanged, this, [self] {
        if (SettingsModel* view = self ? self->m_settingsWindow.view() : nullptr) Q_EMIT view->stateChanged();
    });
}

void SettingsRoad::wireHotKeys() {
    QPointer<SettingsRoad> self(this);
    m_settingsWindow.onHotKeyChange = [self](const QString& id) { return self && self->m_hotKeys.applyCaptureHotKey(id); };
    m_settingsWindow.onHistoryHotKeyChange = [self](const QString& id) {
        return self && self->m_hotKeys.applyHistoryHotKey(id);
    };
    m_settingsWindow.onOverrideHotKeyChange = [self](const QString& id) {
        return self && self->m_hotKeys.applyOverrideHotKey(id);
    };
    m_settingsWindow.onDictateHotKeyChange = [self](const QString& id) {
        return self && self->m_hotKeys.applyDictateHotKey(id);
    };
    m_settingsWindow.onHistorySettingsChange = [self] {
        if (self) self->m_pasteKeys.applyTriggers();
    };
    m_settingsWindow.onTriggersChange = [self] {
        if (self) self->m_pasteKeys.applyTriggers();
    };
}

void SettingsRoad::wireServices() {
    QPointer<SettingsRoad> self(this);
    m_settingsWindow.onManageHistory = [self] {
        if (self) self->m_windows.manager().show();
    };
    m_settingsWindow.onPhoneSyncChange = [self] {
        if (!self) return;
        self->m_phoneSync.applyState();
        if (!self->m_phoneSync.isPolling()) self->m_phoneTexts.cancelPhoneTexts();
    };
    m_settingsWindow.onOpenPhoneSyncFolder = [self] {
        if (self) self->m_phoneSync.openFolder();
    };
    m_settingsWindow.onMCPSettingsChange = [self] {
        if (self) self->m_mcp.applyMCPState();
    };
    m_settingsWindow.onRegenerateMCPToken = [self] {
        if (self) self->m_mcp.regenerateMCPToken();
    };
    m_settingsWindow.phoneSyncProblem = [self]() -> std::optional<QString> {
        return self ? self->m_phoneSync.problem() : std::nullopt;
    };
    m_settingsWindow.mcpServerProblem = [self]() -> std::optional<QString> {
        return self ? self->m_mcpServer.startFailure() : std::nullopt;
    };
    m_settingsWindow.mcpTokenProblem = [self]() -> std::optional<QString> {
        return self ? self->m_mcp.tokenFailure() : std::nullopt;
    };
    m_settingsWindow.mcpTokenPlace = [self]() -> Keychain::Place { return self ? self->m_mcp.tokenPlace() : Keychain::Place{}; };
    connect(&m_mcp, &MCPRoad::tokenRegenerated, this, [self] {
        if (!self) return;
        if (SettingsModel* view = self->m_settingsWindow.view()) view->notifyMCPServerState();
    });
    m_settingsWindow.isAccessibilityTrusted = [self] { return self && self->m_interceptor.isTrusted(); };
    m_settingsWindow.promptForAccessibility = [self] {
        return self ? self->m_interceptor.promptAndOpenAccessibilitySettings() : QString();
    };
    connect(&m_mcpServer, &MCPServer::stateChanged, this, [self] {
        if (!self) return;
        if (SettingsModel* view = self->m_settingsWindow.view()) view->notifyMCPServerState();
    });
}
