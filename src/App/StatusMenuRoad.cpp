#include "App/StatusMenuRoad.h"

#include "App/DictationRoad.h"
#include "App/HistoryWindows.h"
#include "App/HotKeysRoad.h"
#include "App/ImageRoad.h"
#include "App/MCPRoad.h"
#include "App/PasteKeysRoad.h"
#include "App/PhoneTextRoad.h"
#include "App/Triggers.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/HistoryPauseDuration.h"
#include "Clipboard/PasteInterceptor.h"
#include "Dictation/DictationController.h"
#include "Dictation/DictationModelMenu.h"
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

namespace {

MenuBarModel::DictationModelPresentation menuRows(const DictationModelState& state, const QString& modelsFolder) {
    const DictationModelMenu::Presentation p = DictationModelMenu::presentation(state, modelsFolder);
    return {p.statusTitle, p.statusToolTip, p.actionTitle, p.actionToolTip, p.actionIsCancel, p.dictateEnabled};
}

}  // namespace

StatusMenuRoad::StatusMenuRoad(Collaborators c)
    : m_menuBar(c.menuBar),
      m_executor(c.executor),
      m_historyStore(c.history),
      m_phoneSync(c.phoneSync),
      m_interceptor(c.interceptor),
      m_settingsWindow(c.settingsWindow),
      m_onboardingWindow(c.onboardingWindow),
      m_updater(c.updater),
      m_dictation(c.dictation),
      m_dictationModels(c.dictationModels),
      m_windows(c.windows),
      m_pasteKeys(c.pasteKeys),
      m_mcp(c.mcp),
      m_phoneTexts(c.phoneTexts),
      m_images(c.images),
      m_dictationRoad(c.dictationRoad),
      m_hotKeys(c.hotKeys),
      m_pasteboard(c.pasteboard),
      m_session(c.session),
      m_defaults(c.defaults),
      m_clock(c.clock),
      m_workspace(c.workspace) {
    connectMenu();
}

MenuBarModel::Questions StatusMenuRoad::questions(std::function<StatusMenuRoad*()> road) {
    return {
        .canRevert = [road] { return road() && road()->canRevert(); },
        .currentActionsCopyShortcut =
            [road] { return road() ? Triggers::rawValue(Triggers::actionsCopyShortcut(road()->m_defaults)) : QString(); },
        .currentHistoryPasteShortcut =
            [road] { return road() ? Triggers::rawValue(Triggers::historyPasteShortcut(road()->m_defaults)) : QString(); },
        .lastFailure = [road]() -> std::optional<QString> { return road() ? road()->m_executor.lastFailure() : std::nullopt; },
        .phoneSyncProblem = [road]() -> std::optional<QString> { return road() ? road()->m_phoneSync.problem() : std::nullopt; },
        .sessionNotice = [road]() -> std::optional<QString> { return road() ? road()->m_session.pendingNotice() : std::nullopt; },
        .isSettingsOpen = [road] { return road() && road()->m_settingsWindow.isOpen(); },
        .isDictating = [road] { return road() && road()->m_dictation.isActive(); },
        .isAccessibilityTrusted = [road] { return road() && road()->m_interceptor.isTrusted(); },
        .accessibilityMissingReason =
            [road] { return road() ? road()->m_interceptor.promptAndOpenAccessibilitySettings() : QString(); },
        .isHotKeyTaken = [road](const QString& settingsKey) { return road() && road()->m_hotKeys.isHotKeyTaken(settingsKey); },
        // Each opening of the menu probes afresh and shows what is known now.
        .refreshDictationModel =
            [road] {
                if (!road()) return MenuBarModel::DictationModelPresentation{};
                road()->m_dictationModels.refresh();
                return menuRows(road()->m_dictationModels.state(), road()->m_dictationModels.modelsFolder());
            },
    };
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
                m_menuBar.refreshDictationModelItems(menuRows(state, m_dictationModels.modelsFolder()));
            });
}

// ---------------------------------------------------------------------------------------------
// The switches

void StatusMenuRoad::setEnabled(bool enabled) {
    m_isEnabled = enabled;
    m_pasteKeys.applyTriggers();
    m_mcp.applyMCPState();
    if (enabled)
        m_phoneSync.applyState();
    else {
        m_phoneSync.stop();
        m_phoneTexts.cancelPhoneTexts();
    }
}

bool StatusMenuRoad::canRevert() {
    const auto& last = m_executor.lastTransformation();
    return last && last != m_revertedTransformation;
}

void StatusMenuRoad::revert() {
    // Putting the input back uses the transformation up: a second revert does nothing.
    if (!canRevert()) return;
    const ActionExecutor::Transformation last = *m_executor.lastTransformation();
    ClipboardWriter::write(last.original, std::nullopt, m_pasteboard);
    m_revertedTransformation = last;
}

void StatusMenuRoad::pauseHistory(const QString& durationRawValue) {
    const auto duration = HistoryPauseDuration::fromRawValue(durationRawValue);
    if (!duration) return;
    m_historyStore.setPause(duration->pauseStartingAt(m_clock.now()));
}
