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
#include "Platform/PocketSphinxSpeechEngine.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/SoftwareUpdater.h"
#include "Sync/PhoneSyncManager.h"

#include <QDir>
#include <QUrl>

namespace {

MenuBarModel::DictationModelPresentation menuRows(const DictationModelState& state) {
    const DictationModelMenu::Presentation p =
        DictationModelMenu::presentation(state, PocketSphinxSpeechEngine::defaultModelsFolder());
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
      m_workspace(c.workspace) {}

void StatusMenuRoad::wireSwitches() {
    QPointer<StatusMenuRoad> self(this);
    m_menuBar.onToggleEnabled = [self](bool on) {
        if (self) self->setEnabled(on);
    };
    m_menuBar.onRevert = [self] {
        if (self) self->revert();
    };
    m_menuBar.canRevert = [self] { return self && self->canRevert(); };
    m_menuBar.currentActionsCopyShortcut = [&defaults = m_defaults] {
        return Triggers::rawValue(Triggers::actionsCopyShortcut(defaults));
    };
    m_menuBar.onSetActionsCopyShortcut = [self](const QString& raw) {
        if (!self) return;
        self->m_defaults.set(QLatin1String(Triggers::kActionsCopyShortcutKey), raw);
        self->m_pasteKeys.applyTriggers();
    };
    m_menuBar.currentHistoryPasteShortcut = [&defaults = m_defaults] {
        return Triggers::rawValue(Triggers::historyPasteShortcut(defaults));
    };
    m_menuBar.onSetHistoryPasteShortcut = [self](const QString& raw) {
        if (!self) return;
        self->m_defaults.set(QLatin1String(Triggers::kHistoryPasteShortcutKey), raw);
        self->m_pasteKeys.applyTriggers();
    };
    m_menuBar.lastFailure = [self]() -> std::optional<QString> {
        return self ? self->m_executor.lastFailure() : std::nullopt;
    };
    m_menuBar.sessionNotice = [&session = m_session] { return session.pendingNotice(); };
    m_menuBar.onSessionNoticeShown = [&session = m_session] { session.noticeShown(); };
    m_menuBar.phoneSyncProblem = [self]() -> std::optional<QString> {
        return self ? self->m_phoneSync.problem() : std::nullopt;
    };
    m_menuBar.onToggleSettings = [self] {
        if (self) self->m_settingsWindow.toggle();
    };
    m_menuBar.isSettingsOpen = [self] { return self && self->m_settingsWindow.isOpen(); };
    m_menuBar.onCheckForUpdates = [self] {
        if (!self) return;
        self->m_updater.checkForUpdates();
        if (self->m_menuBar.onShowMessage)
            self->m_menuBar.onShowMessage(QStringLiteral("Check for Updates"), MenuBarModel::updatesMessage);
    };
    m_menuBar.onShowTour = [self] {
        if (self) self->m_onboardingWindow.show();
    };
    m_menuBar.onPauseHistory = [self](HistoryPauseDuration duration) {
        if (self) self->pauseHistory(duration.rawValue());
    };
    m_menuBar.onResumeHistory = [self] {
        if (self) self->m_historyStore.resume();
    };
    m_menuBar.isAccessibilityTrusted = [self] { return self && self->m_interceptor.isTrusted(); };
    m_menuBar.accessibilityMissingReason = [self] {
        return self ? self->m_interceptor.promptAndOpenAccessibilitySettings() : QString();
    };
}

void StatusMenuRoad::wireEntries() {
    QPointer<StatusMenuRoad> self(this);
    m_menuBar.onCaptureRegion = [self] {
        if (self) self->m_images.captureRegion();
    };
    m_menuBar.onToggleDictation = [self] {
        if (self) self->m_dictationRoad.toggleDictation();
    };
    m_menuBar.isDictating = [self] { return self && self->m_dictation.isActive(); };
    wireDictationModel();
    m_menuBar.isHotKeyTaken = [self](const QString& settingsKey) {
        return self && self->m_hotKeys.isHotKeyTaken(settingsKey);
    };
    m_menuBar.onShowHistory = [self] {
        if (self) self->m_windows.manager().show();
    };
}

void StatusMenuRoad::wireDictationModel() {
    QPointer<StatusMenuRoad> self(this);
    // Each opening of the menu probes afresh and shows what is known now.
    DictationModelStore* models = &m_dictationModels;
    m_menuBar.refreshDictationModel = [models] {
        models->refresh();
        return menuRows(models->state());
    };
    m_menuBar.onOpenDictationModelsFolder = [self] {
        if (!self) return;
        const QString folder = PocketSphinxSpeechEngine::defaultModelsFolder();
        QDir().mkpath(folder);
        const QString failure = self->m_workspace.open(QUrl::fromLocalFile(folder));
        if (!failure.isEmpty())
            Logger(QStringLiteral("app")).error(QStringLiteral("Opening the speech models folder failed: ") + failure);
    };
    m_menuBar.onCancelDictationModelDownload = [models] { models->cancelDownload(); };
    QObject::connect(models, &DictationModelStore::stateChanged, this,
                     [self](const DictationModelState& state) {
                         if (self) self->m_menuBar.refreshDictationModelItems(menuRows(state));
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
