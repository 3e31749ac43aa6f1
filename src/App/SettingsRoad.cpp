#include "App/SettingsRoad.h"

#include "App/CopyRoad.h"
#include "App/HistoryWindows.h"
#include "App/MCPRoad.h"
#include "App/PasteKeysRoad.h"
#include "App/PhoneTextRoad.h"
#include "History/HistoryManagerWindowController.h"
#include "MCP/MCPServer.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/SoftwareUpdater.h"
#include "Sync/PhoneSyncManager.h"

SettingsRoad::SettingsRoad(Collaborators c)
    : m_settingsWindow(c.settingsWindow),
      m_onboardingWindow(c.onboardingWindow),
      m_updater(c.updater),
      m_phoneSync(c.phoneSync),
      m_mcpServer(c.mcpServer),
      m_windows(c.windows),
      m_pasteKeys(c.pasteKeys),
      m_copy(c.copy),
      m_phoneTexts(c.phoneTexts),
      m_mcp(c.mcp) {}

void SettingsRoad::wireUpdatesAndTour() {
    connect(m_settingsWindow.model(), &SettingsModel::checkForUpdatesRequested, this,
            [this] { m_updater.checkForUpdates(); });
    connect(m_settingsWindow.model(), &SettingsModel::autoUpdateChanged, this,
            [this](bool on) { m_updater.setAutomaticallyChecksForUpdates(on); });
    connect(&m_onboardingWindow, &OnboardingWindowController::triggersChanged, this,
            [this] { m_pasteKeys.applyTriggers(); });
    connect(&m_onboardingWindow, &OnboardingWindowController::tryCopyRequested, this,
            [this](const QString& text) { m_copy.demoCopy(text); });
}

void SettingsRoad::wirePhoneSyncProblem() {
    QPointer<SettingsRoad> self(this);
    connect(&m_phoneSync, &PhoneSyncManager::problemChanged, this, [self] {
        if (SettingsModel* model = self ? self->m_settingsWindow.model() : nullptr) Q_EMIT model->stateChanged();
    });
}

void SettingsRoad::wireHotKeys() {
    connect(m_settingsWindow.model(), &SettingsModel::historySettingsChanged, this,
            [this] { m_pasteKeys.applyTriggers(); });
    connect(m_settingsWindow.model(), &SettingsModel::triggersChanged, this, [this] { m_pasteKeys.applyTriggers(); });
}

void SettingsRoad::wireServices() {
    QPointer<SettingsRoad> self(this);
    connect(m_settingsWindow.model(), &SettingsModel::manageHistoryRequested, this,
            [this] { m_windows.manager().show(); });
    connect(m_settingsWindow.model(), &SettingsModel::phoneSyncChanged, this, [this] {
        m_phoneSync.applyState();
        if (!m_phoneSync.isPolling()) m_phoneTexts.cancelPhoneTexts();
    });
    connect(m_settingsWindow.model(), &SettingsModel::openPhoneSyncFolderRequested, this,
            [this] { m_phoneSync.openFolder(); });
    connect(m_settingsWindow.model(), &SettingsModel::mcpSettingsChanged, this, [this] { m_mcp.applyMCPState(); });
    connect(m_settingsWindow.model(), &SettingsModel::regenerateMCPTokenRequested, this,
            [this] { m_mcp.regenerateMCPToken(); });
    connect(&m_mcp, &MCPRoad::tokenRegenerated, this, [self] {
        if (!self) return;
        if (SettingsModel* model = self->m_settingsWindow.model()) model->notifyMCPServerState();
    });
    connect(&m_mcpServer, &MCPServer::stateChanged, this, [self] {
        if (!self) return;
        if (SettingsModel* model = self->m_settingsWindow.model()) model->notifyMCPServerState();
    });
}
