#include "App/PasteKeysRoad.h"

#include "Actions/ActionExecutor.h"
#include "App/CopyRoad.h"
#include "App/HistoryWindows.h"
#include "App/ProgramSwitch.h"
#include "App/Triggers.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Dictation/DictationController.h"
#include "History/HistoryWindowController.h"
#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Popup/KeylessPanel.h"
#include "Popup/PopupPanelController.h"

#include <QEvent>

PasteKeysRoad::PasteKeysRoad(Collaborators c)
    : m_watcher(c.watcher),
      m_interceptor(c.interceptor),
      m_popup(c.popup),
      m_historyStore(c.history),
      m_executor(c.executor),
      m_windows(c.windows),
      m_excludedApps(c.excludedApps),
      m_copy(c.copy),
      m_dictation(c.dictation),
      m_workspace(c.workspace),
      m_defaults(c.defaults),
      m_clock(c.clock),
      m_programSwitch(c.programSwitch) {}


void PasteKeysRoad::wire() {
    PasteInterceptor* i = &m_interceptor;
    connect(i, &PasteInterceptor::showHistoryRequested, this, [this] { m_windows.picker().show(true, 0); });
    connect(i, &PasteInterceptor::textTriggerTyped, this, &PasteKeysRoad::handleTextTrigger);
    connect(i, &PasteInterceptor::pasteOriginalRequested, this, &PasteKeysRoad::pasteOriginal);
    connect(i, &PasteInterceptor::escapePressed, this, [this] { m_popup.dismiss(); });
    connect(i, &PasteInterceptor::copyKeyPressed, this, [this] { m_copy.armCopyPopup(); });
    connect(i, &PasteInterceptor::selectionCopyRequested, this, [this] { m_copy.copyTerminalSelection(); });
    connect(i, &PasteInterceptor::keyDown, this, [this] { m_dictation.deferPauseStop(); });
    connect(i, &PasteInterceptor::foreignCopyPressed, this, [this] { m_copy.disarmCopyPopup(); });
}

void PasteKeysRoad::wirePopupVisibility() {
    QPointer<PasteKeysRoad> self(this);
    PopupPanelController& p = m_popup;
    // The popup's keys are grabbed only while it shows: follow its window's showing and hiding,
    // and its phase (a dictation in the popup leaves the keys to the application).
    if (auto* keyless = dynamic_cast<KeylessPanel*>(&p.panel())) keyless->widget()->installEventFilter(this);
    QObject::connect(&p.model(), &PopupModel::changed, this, [self](PopupModel::Field) {
        if (self) self->m_interceptor.popupVisibilityChanged();
    });
}

bool PasteKeysRoad::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) m_interceptor.popupVisibilityChanged();
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Triggers and the wait for Accessibility


void PasteKeysRoad::applyTriggers() {
    m_trustPollTimer.reset();
    m_executor.cancel();
    m_popup.dismiss();
    if (!m_programSwitch.isOn()) {
        m_watcher.stop();
        m_interceptor.stop();
        return;
    }
    const bool handoff = StoredSettings::boolean(StoredSettings::Key::phoneHandoffEnabled, m_defaults);
    m_watcher.setRemoteWatchEnabled(handoff || m_historyStore.isEnabled());
    const ActionsCopyShortcut copy = Triggers::actionsCopyShortcut(m_defaults);
    const HistoryPasteShortcut paste = Triggers::historyPasteShortcut(m_defaults);
    if (copy != ActionsCopyShortcut::off || handoff || m_historyStore.isEnabled())
        m_watcher.start();
    else
        m_watcher.stop();

    const bool pick = StoredSettings::boolean(StoredSettings::Key::pickTextTriggerEnabled, m_defaults);
    m_interceptor.setTriggerModifier(Triggers::pasteTriggerModifier(paste));
    m_interceptor.setCopyTriggerModifier(Triggers::copyTriggerModifier(copy));
    m_interceptor.setPickTextTrigger(pick ? std::optional<QString>(kPickTrigger) : std::nullopt);

    // The tap runs whatever the triggers: X11 asks no permission for it, and the popup's keys
    // need it whenever a popup shows.
    if (!m_interceptor.start() && m_interceptor.watchesTriggers()) {
        m_logger.info(QStringLiteral("Copy/paste interception needs the XTEST and RECORD extensions — checking again every 2 s"));
        promptForAccessibilityOnce();
        startTrustPolling();
    }
}

void PasteKeysRoad::startTrustPolling() {
    QPointer<PasteKeysRoad> self(this);
    m_trustPollTimer = m_clock.repeating(kTrustPollSeconds, [self] {
        if (!self || !self->m_trustPollTimer || !self->m_interceptor.isTrusted()) return;
        if (!self->m_interceptor.start()) return;
        self->m_logger.info(QStringLiteral("XTEST and RECORD available — re-applying triggers"));
        self->applyTriggers();
    });
}

void PasteKeysRoad::promptForAccessibilityOnce() {
    UserDefaults& defaults = m_defaults;
    if (defaults.boolean(QStringLiteral("didPromptAccessibility"))) return;
    defaults.set(QStringLiteral("didPromptAccessibility"), true);
    // X11 has no trust prompt: say once what the desktop lacks.
    const QString missing = m_interceptor.promptAndOpenAccessibilitySettings();
    if (!missing.isEmpty()) m_logger.error(missing);
}

// ---------------------------------------------------------------------------------------------
// Paste keys and the typed trigger

void PasteKeysRoad::handleTextTrigger(int deleteChars) {
    if (m_windows.pickerShows() || m_popup.isVisible()) return;
    const auto front = m_workspace.frontmostApplication();
    if (front && front->bundleID && m_excludedApps.isExcluded(*front->bundleID)) return;
    m_windows.picker().show(true, deleteChars);
}

void PasteKeysRoad::pasteOriginal() {
    if (m_windows.pickerShows()) {
        m_windows.builtPicker()->pasteCurrent();
        return;
    }
    m_popup.dismiss();
    m_interceptor.synthesizePaste();
}

