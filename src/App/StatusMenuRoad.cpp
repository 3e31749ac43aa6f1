#include "App/StatusMenuRoad.h"

#include "App/DictationRoad.h"
#include "App/HistoryWindows.h"
#include "App/ImageRoad.h"
#include "App/MCPRoad.h"
#include "App/PasteKeysRoad.h"
#include "App/PhoneTextRoad.h"
#include "App/ProgramSwitch.h"
#include "App/StatusMenuAnswers.h"
#include "App/Triggers.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/HistoryPauseDuration.h"
#include "Dictation/DictationModelStore.h"
#include "History/HistoryManagerWindowController.h"
#include "MenuBar/MenuBarModel.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Platform/DisplaySession.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/SoftwareUpdater.h"
#include "Sync/PhoneSyncManager.h"

#include <QDir>
#include <QUrl>

StatusMenuRoad::StatusMenuRoad(Collaborators c)
    : m_menuBar(c.menuBar),
      m_answers(c.answers),
      m_programSwitch(c.programSwitch),
      m_executor(c.executor),
      m_historyStore(c.history),
      m_phoneSync(c.phoneSync),
      m_settingsWindow(c.settingsWindow),
      m_onboardingWindow(c.onboardingWindow),
      m_updater(c.updater),
      m_dictationModels(c.dictationModels),
      m_windows(c.windows),
      m_pasteKeys(c.pasteKeys),
      m_mcp(c.mcp),
      m_phoneTexts(c.phoneTexts),
      m_images(c.images),
      m_dictationRoad(c.dictationRoad),
      m_pasteboard(c.pasteboard),
      m_session(c.session),
      m_defaults(c.defaults),
      m_clock(c.clock),
      m_workspace(c.workspace) {
    connectMenu();
}


void StatusMenuRoad::connectMenu() {
    MenuBarModel* menu = &m_menuBar;
    connect(menu, &MenuBarModel::enabledToggled, this, &StatusMenuRoad::setEnabled);
    connect(menu, &MenuBarModel::revertRequested, this, &StatusMenuRoad::revert);
    connect(menu, &MenuBarModel::actionsCopyShortcutChosen, this, [this](const QString& raw) {
        m_defaults.set(QLatin1String(Triggers::kActionsCopyShortcutKey), raw);
        m_pasteKeys.applyTriggers();
    });
    connect(menu, &MenuBarModel::historyPasteShortcutChosen, this, [this](const QString& raw) {
        m_defaults.set(QLatin1String(Triggers::kHistoryPasteShortcutKey), raw);
        m_pasteKeys.applyTriggers();
    });
    connect(menu, &MenuBarModel::sessionNoticeShown, this, [this] { m_session.noticeShown(); });
    connect(menu, &MenuBarModel::settingsToggleRequested, this, [this] { m_settingsWindow.toggle(); });
    connect(menu, &MenuBarModel::checkForUpdatesRequested, this, [this] { m_updater.checkForUpdates(); });
    connect(menu, &MenuBarModel::tourRequested, this, [this] { m_onboardingWindow.show(); });
    connect(menu, &MenuBarModel::pauseHistoryRequested, this,
            [this](HistoryPauseDuration duration) { pauseHistory(duration.rawValue()); });
    connect(menu, &MenuBarModel::resumeHistoryRequested, this, [this] { m_historyStore.resume(); });
    connect(menu, &MenuBarModel::captureRegionRequested, this, [this] { m_images.captureRegion(); });
    connect(menu, &MenuBarModel::dictationToggleRequested, this, [this] { m_dictationRoad.toggleDictation(); });
    connect(menu, &MenuBarModel::historyRequested, this, [this] { m_windows.manager().show(); });
    connect(menu, &MenuBarModel::dictationModelsFolderRequested, this, [this] {
        const QString folder = m_dictationModels.modelsFolder();
        QDir().mkpath(folder);
        const QString failure = m_workspace.open(QUrl::fromLocalFile(folder));
        if (!failure.isEmpty())
            Logger(QStringLiteral("app")).error(QStringLiteral("Opening the speech models folder failed: ") + failure);
    });
    connect(menu, &MenuBarModel::dictationModelDownloadCancelRequested, this,
            [this] { m_dictationModels.cancelDownload(); });
    connect(&m_dictationModels, &DictationModelStore::stateChanged, this,
            [this](const DictationModelState& state) {
                m_menuBar.refreshDictationModelItems(StatusMenuAnswers::menuRows(state, m_dictationModels.modelsFolder()));
            });
}

// ---------------------------------------------------------------------------------------------
// The switches

void StatusMenuRoad::setEnabled(bool enabled) {
    m_programSwitch.set(enabled);
    m_pasteKeys.applyTriggers();
    m_mcp.applyMCPState();
    if (enabled)
        m_phoneSync.applyState();
    else {
        m_phoneSync.stop();
        m_phoneTexts.cancelPhoneTexts();
    }
}

bool StatusMenuRoad::canRevert() { return m_answers.canRevert(); }

void StatusMenuRoad::revert() {
    // Putting the input back uses the transformation up: a second revert does nothing.
    if (!canRevert()) return;
    const ActionExecutor::Transformation last = *m_executor.lastTransformation();
    ClipboardWriter::write(last.original, std::nullopt, m_pasteboard);
    m_answers.reverted(last);
}

void StatusMenuRoad::pauseHistory(const QString& durationRawValue) {
    const auto duration = HistoryPauseDuration::fromRawValue(durationRawValue);
    if (!duration) return;
    m_historyStore.setPause(duration->pauseStartingAt(m_clock.now()));
}
