// The coordinator's roads: a copy to the popup, the paste keys, the typed trigger, the
// popup's keys and commands, and the global hot keys.
#include "App/AppCoordinator.h"

#include "Actions/ActionExecutor.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionRegistry.h"
#include "Actions/ActionShare.h"
#include "Popup/PopupControllerExecutorPopup.h"
#include "App/Triggers.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/LastPasteRecorder.h"
#include "Clipboard/PasteboardInspector.h"
#include "Clipboard/PasteboardWatcher.h"
#include "History/HistoryWindowController.h"
#include "HotKeys/SystemShortcutConflict.h"
#include "Platform/Pasteboard.h"
#include "Platform/StoredSettings.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"
#include "Providers/AppleOnDeviceProvider.h"
#include "Settings/SettingsWindowController.h"
#include "Sync/PhoneSyncAutoAction.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>

namespace {

QString kindPhrase(CopyTrigger trigger) {
    switch (trigger) {
    case CopyTrigger::url: return QStringLiteral("a link");
    case CopyTrigger::email: return QStringLiteral("an email address");
    case CopyTrigger::phoneNumber: return QStringLiteral("a phone number");
    case CopyTrigger::number: return QStringLiteral("a number");
    case CopyTrigger::json: return QStringLiteral("JSON");
    case CopyTrigger::richText: return QStringLiteral("formatted text");
    }
    return QString();
}

bool sameBundle(const std::optional<QString>& a, const std::optional<QString>& b) { return a == b; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Exclusions and recording

bool AppCoordinator::isExcludedApp(const QString& bundleID) const {
    return m_excludedApps->isExcluded(bundleID);
}

// ---------------------------------------------------------------------------------------------
// The copy road

void AppCoordinator::handleCopy(const CopyEvent& event) {
    const bool excluded = event.sourceBundleID && isExcludedApp(*event.sourceBundleID);
    if (m_dictation.isActive()) {
        if (!excluded) m_historyStore->record(event);
        return;
    }
    const ActionsCopyShortcut mode = Triggers::actionsCopyShortcut();
    if ((mode == ActionsCopyShortcut::optC || mode == ActionsCopyShortcut::ctrlC) && !consumeCopyShortcutCopy()) {
        if (!excluded) m_historyStore->record(event);
        return;
    }
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(event.text);
    if (auto shared = ActionShare::parse(trimmed)) {
        m_pendingSharedAction = *shared;
        // The name came with the copied text: private in the log.
        m_logger.info(QStringLiteral("Shared action on clipboard — offering install of %1").arg(Logger::privateValue(shared->name)));
        cancelInFlightWork();
        m_popup->showActionInstallOffer(shared->name);
        return;
    }
    if (excluded) {
        m_logger.info(QStringLiteral("Copy in excluded app %1 — popup suppressed")
                          .arg(event.sourceApp.value_or(event.sourceBundleID.value_or(QStringLiteral("?")))));
        return;
    }
    const std::optional<QUuid> itemID = m_historyStore->record(event);

    if (!event.isTooLong) {
        if (const auto match = AutoActionRules::match(event)) {
            cancelInFlightWork();
            const QString kind = kindPhrase(match->trigger);
            if (match->target.isSequence()) {
                const ActionSequence& sequence = *match->target.sequence;
                if (match->showsMenu) {
                    m_logger.info(QStringLiteral("Auto sequence %1 armed — copied %2").arg(sequence.name, kind));
                    m_popup->showArmedSequence(event, sequence, match->target.steps, itemID);
                    prewarm();
                } else {
                    m_logger.info(QStringLiteral("Auto sequence %1 — copied %2").arg(sequence.name, kind));
                    m_popup->show(event, std::nullopt);
                    executor().runSequence(sequence, match->target.steps, event,
                                           PopupControllerExecutorPopup::of(m_popup.get()), true, false);
                }
                return;
            }
            if (match->target.action) {
                const TextAction& action = *match->target.action;
                if (match->showsMenu) {
                    m_logger.info(QStringLiteral("Auto action %1 armed — copied %2").arg(action.title, kind));
                    m_popup->showArmed(event, action, itemID);
                    prewarm();
                } else {
                    m_logger.info(QStringLiteral("Auto action %1 — copied %2").arg(action.title, kind));
                    m_popup->show(event, std::nullopt);
                    ActionInvocation invocation;
                    invocation.action = action;
                    invocation.autoTriggered = true;
                    executor().run(invocation, event, PopupControllerExecutorPopup::of(m_popup.get()), false);
                }
                return;
            }
        }
    }
    if (mode == ActionsCopyShortcut::off) return;
    cancelInFlightWork();
    m_popup->show(event, itemID);
    prewarm();
}

void AppCoordinator::handleImageCopy(const ImageCopyEvent& event) {
    const bool excluded = event.sourceBundleID && isExcludedApp(*event.sourceBundleID);
    const auto record = [this, &event] {
        QBuffer png;
        png.setData(event.pngData);
        const QSize size = QImageReader(&png, "png").size();
        m_historyStore->recordImage(event.pngData, {double(qMax(0, size.width())), double(qMax(0, size.height()))},
                                   event.sourceBundleID, event.timestamp);
    };
    if (m_dictation.isActive()) {
        if (!excluded) record();
        return;
    }
    const ActionsCopyShortcut mode = Triggers::actionsCopyShortcut();
    const bool show = (mode == ActionsCopyShortcut::off || mode == ActionsCopyShortcut::cmdC) || consumeCopyShortcutCopy();
    if (excluded) {
        if (show) m_logger.info(QStringLiteral("Image copy in excluded app — popup suppressed"));
        return;
    }
    record();
    if (show && mode != ActionsCopyShortcut::off) {
        cancelInFlightWork();
        m_popup->showImage(event);
    }
}

void AppCoordinator::handleRemoteHandoff(const CopyEvent& event) {
    if (m_dictation.isActive()) return;
    m_historyStore->recordText(event.text, std::nullopt, QStringLiteral("iPhone"), std::nullopt, event.timestamp);
    if (!StoredSettings::boolean(StoredSettings::Key::phoneHandoffEnabled) || event.isTooLong) return;
    const auto resolution = PhoneSyncAutoAction::resolve(ActionRegistry::all(), UserDefaults::standard());
    switch (resolution.kind) {
    case PhoneSyncAutoAction::Resolution::Kind::missing:
        m_logger.error(QStringLiteral("iPhone hand-off: chosen action %1 not found").arg(resolution.id));
        return;
    case PhoneSyncAutoAction::Resolution::Kind::ineligible: {
        const QString message = PhoneSyncAutoAction::blockedMessage(*resolution.action, *resolution.blocker);
        m_logger.error(QStringLiteral("iPhone hand-off: %1").arg(message));
        cancelInFlightWork();
        m_popup->showNotice(message, true);
        return;
    }
    case PhoneSyncAutoAction::Resolution::Kind::run: {
        const TextAction& action = *resolution.action;
        m_logger.info(QStringLiteral("iPhone hand-off: running %1 on text from a nearby iPhone").arg(action.title));
        cancelInFlightWork();
        m_popup->showRunning(action.title, QString(), true);
        ActionInvocation invocation;
        invocation.action = action;
        invocation.autoTriggered = true;
        executor().run(invocation, event, PopupControllerExecutorPopup::of(m_popup.get()), false);
        return;
    }
    }
}

void AppCoordinator::prewarm() {
    const EngineList chain = engineChain();
    if (!chain.empty() && chain.front()->id() == m_appleProvider->id()) m_appleProvider->prewarm();
}

void AppCoordinator::armCopyPopup() {
    m_pendingCopyPopup = true;
    QPointer<AppCoordinator> self(this);
    m_copyShortcutTimeout = m_clock.schedule(kCopyArmSeconds, [self] {
        if (self) self->disarmCopyPopup();
    });
}

void AppCoordinator::disarmCopyPopup() {
    m_pendingCopyPopup = false;
    m_copyShortcutTimeout.reset();
}

bool AppCoordinator::consumeCopyShortcutCopy() {
    const bool armed = m_pendingCopyPopup;
    disarmCopyPopup();
    return armed;
}

void AppCoordinator::cancelInFlightWork() {
    executor().cancel();
    m_imageTask.cancel();
    m_stackTask.cancel();
    cancelDictationAutomation();
}

void AppCoordinator::demoCopy(const QString& text) {
    Pasteboard& pasteboard = *m_env.pasteboard;
    pasteboard.write({PasteboardItem{PasteboardType::string, text.toUtf8()}});
    // The watcher must not report this write a second time.
    m_watcher->setLastChangeCount(pasteboard.changeCount());
    const auto event = PasteboardInspector::currentTextEvent(pasteboard, *m_env.workspace, m_clock);
    if (!event) return;
    const auto itemID = m_historyStore->record(*event);
    cancelInFlightWork();
    m_popup->show(*event, itemID);
    prewarm();
}

std::optional<AutoActionRules::Target> AppCoordinator::defaultAutoTarget(const ClipItem& clip) {
    const auto* text = clip.content.asText();
    if (!text) return std::nullopt;
    CopyEvent event;
    event.text = text->plain;
    event.changeCount = m_env.pasteboard->changeCount();
    event.sourceApp = clip.sourceApp;
    event.sourceBundleID = clip.sourceBundleID;
    event.timestamp = m_clock.now();
    // Counted only as far as the limit: a copy can be megabytes long.
    event.isTooLong = TextUtil::prefixCharacters(text->plain, CopyEvent::kTooLongCharacters).size() < text->plain.size();
    event.hasRichText = text->richFilename.has_value();
    if (event.isTooLong) return std::nullopt;
    const auto match = AutoActionRules::match(event);
    if (!match) return std::nullopt;
    return match->target;
}

void AppCoordinator::acceptInstallOffer() {
    if (!m_pendingSharedAction) return;
    const SharedAction action = *m_pendingSharedAction;
    m_pendingSharedAction.reset();
    m_logger.info(QStringLiteral("Install accepted for shared action %1 — opening review").arg(Logger::privateValue(action.name)));
    m_popup->dismiss();
    m_importRequest->setPending(action);
    m_settingsWindow->show();
}

void AppCoordinator::applyTriggers() {
    m_trustPollTimer.reset();
    executor().cancel();
    m_popup->dismiss();
    if (!m_isEnabled) {
        m_watcher->stop();
        m_interceptor->stop();
        return;
    }
    const bool handoff = StoredSettings::boolean(StoredSettings::Key::phoneHandoffEnabled);
    m_watcher->remoteWatchEnabled = handoff || m_historyStore->isEnabled();
    const ActionsCopyShortcut copy = Triggers::actionsCopyShortcut();
    const HistoryPasteShortcut paste = Triggers::historyPasteShortcut();
    if (copy != ActionsCopyShortcut::off || handoff || m_historyStore->isEnabled())
        m_watcher->start();
    else
        m_watcher->stop();

    const bool pick = StoredSettings::boolean(StoredSettings::Key::pickTextTriggerEnabled);
    m_interceptor->setTriggerModifier(Triggers::pasteTriggerModifier(paste));
    m_interceptor->setCopyTriggerModifier(Triggers::copyTriggerModifier(copy));
    m_interceptor->setPickTextTrigger(pick ? std::optional<QString>(kPickTrigger) : std::nullopt);

    const bool tapNeeded = paste != HistoryPasteShortcut::off || copy == ActionsCopyShortcut::optC ||
                           copy == ActionsCopyShortcut::ctrlC || pick;
    if (!tapNeeded) {
        m_interceptor->stop();
        return;
    }
    if (!m_interceptor->start()) {
        m_logger.info(QStringLiteral("Copy/paste interception needs Accessibility — waiting for permission"));
        promptForAccessibilityOnce();
        startTrustPolling();
    }
}

// ---------------------------------------------------------------------------------------------
// Paste keys, typed trigger and popup commands

bool AppCoordinator::isPopupVisibleForKeys() {
    return m_popup->isVisible() && !m_popup->model().phase().is(PopupPhase::dictating);
}

PasteKeyDecision AppCoordinator::decidePasteKey() {
    if (m_historyWindow && m_historyWindow->isVisible()) return PasteKeyDecision::interceptAndPasteOriginal;
    if (m_popup->isVisible()) return PasteKeyDecision::interceptAndPasteOriginal;
    const auto front = m_env.workspace->frontmostApplication();
    if (!front || !front->bundleID) return PasteKeyDecision::interceptAndShowHistory;
    return isExcludedApp(*front->bundleID) ? PasteKeyDecision::passThrough : PasteKeyDecision::interceptAndShowHistory;
}

void AppCoordinator::handleTextTrigger(int deleteChars) {
    if ((m_historyWindow && m_historyWindow->isVisible()) || m_popup->isVisible()) return;
    const auto front = m_env.workspace->frontmostApplication();
    if (front && front->bundleID && isExcludedApp(*front->bundleID)) return;
    historyWindow().show(true, deleteChars);
}

void AppCoordinator::pasteOriginal() {
    if (m_historyWindow && m_historyWindow->isVisible()) {
        m_historyWindow->pasteCurrent();
        return;
    }
    m_popup->dismiss();
    m_interceptor->synthesizePaste();
}

bool AppCoordinator::handlePopupKey(PopupNavKey key) {
    if (!m_popup->isVisible()) return false;
    if (!m_popup->model().phase().is(PopupPhase::actions)) return false;
    switch (key) {
    case PopupNavKey::up: m_popup->movePopupSelection(-1); return true;
    case PopupNavKey::down: m_popup->movePopupSelection(+1); return true;
    case PopupNavKey::select: return m_popup->activatePopupSelection();
    case PopupNavKey::prompt: m_popup->enterPromptInput(); return true;
    }
    return false;
}

void AppCoordinator::runCopyPrompt(const QString& prompt, const CopyEvent& event) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(prompt);
    if (trimmed.isEmpty()) return;
    cancelInFlightWork();
    ActionInvocation invocation;
    invocation.action = adHocPromptAction(trimmed, std::nullopt);
    m_popup->model().setPhase(PopupPhase::Running{QStringLiteral("Prompt"), QString(), QString()});
    m_popup->scheduleTimeout(kPromptTimeoutSeconds);
    executor().run(invocation, event, PopupControllerExecutorPopup::of(m_popup.get()), false);
    prewarm();
}

TextAction AppCoordinator::adHocPromptAction(const QString& prompt, const std::optional<QString>& followUpOrigin) {
    TextAction action;
    action.id = QStringLiteral("adhoc-prompt");
    action.title = QStringLiteral("Prompt");
    action.systemImage = QStringLiteral("sparkles");
    action.promptTemplate =
        prompt.contains(QStringLiteral("{{text}}")) ? prompt : prompt + QStringLiteral("\n\n{{text}}");
    action.systemInstructions = TextAction::followUpInstructions(kAdHocInstructions, followUpOrigin);
    action.allowsEmptyOutput = true;
    return action;
}

ActionContext AppCoordinator::captureActionContext(const CopyEvent& event) {
    ActionContext::Frontmost frontmost;
    const auto front = m_env.workspace->frontmostApplication();
    const std::optional<QString> own = ClipItem::ownBundleID();
    if (front && !sameBundle(front->bundleID, own)) {
        frontmost.name = front->name;
        frontmost.bundleID = front->bundleID;
    } else {
        frontmost.name = event.sourceApp;
        frontmost.bundleID = event.sourceBundleID;
    }
    QPointer<AppCoordinator> self(this);
    return ActionContext::build(event.text, m_historyStore->items(), frontmost, m_lastPaste->last(),
                                m_historyStore->isEnabled() && !m_historyStore->isPaused(), ClipItem::ownBundleID(),
                                ClipItem::ownAppName(),
                                [self](const QString& id) { return self && self->isExcludedApp(id); });
}

std::optional<RunningApp> AppCoordinator::frontmostPasteTarget() {
    const auto front = m_env.workspace->frontmostApplication();
    if (!front || sameBundle(front->bundleID, ClipItem::ownBundleID())) return std::nullopt;
    return front;
}

// ---------------------------------------------------------------------------------------------
// Global hot keys

bool AppCoordinator::applyHotKey(HotKeyManager::ID id, const std::optional<QString>& choice, const QString& name,
                                 std::function<void()> action, std::function<void()> onRelease) {
    const QString value =
        choice ? *choice
               : StoredSettings::string(HotKeyManager::settingsKey(id));
    const auto option = value == QStringLiteral("disabled") ? std::nullopt : HotKeyOption::option(value);
    m_takenHotKeys.remove(quint32(id));
    if (!option) {
        m_hotKeys->unregister(id);
        m_logger.info(QStringLiteral("%1 hotkey disabled").arg(name));
        return true;
    }
    const bool registered = m_hotKeys->registerHotKey(id, *option, std::move(action), std::move(onRelease));
    m_logger.info(QStringLiteral("%1 hotkey %2 registered: %3")
                      .arg(name, option->label, registered ? QStringLiteral("true") : QStringLiteral("false")));
    if (!registered && SystemShortcutConflict::systemOwns(*option)) {
        m_takenHotKeys.insert(quint32(id));
        m_logger.error(QStringLiteral("%1 hotkey %2 is taken by another program").arg(name, option->label));
    }
    if (registered && id == HotKeyManager::ID::dictate && SystemShortcutConflict::systemOwns(*option))
        m_logger.info(QStringLiteral("Dictate hotkey %1 is also a shortcut of another program — that program may consume it")
                          .arg(option->label));
    return registered;
}

bool AppCoordinator::applyCaptureHotKey(const std::optional<QString>& choice) {
    QPointer<AppCoordinator> self(this);
    return applyHotKey(HotKeyManager::ID::capture, choice, QStringLiteral("Capture"), [self] {
        if (self) self->captureRegion();
    });
}

bool AppCoordinator::applyHistoryHotKey(const std::optional<QString>& choice) {
    QPointer<AppCoordinator> self(this);
    return applyHotKey(HotKeyManager::ID::history, choice, QStringLiteral("History"), [self] {
        if (self) self->toggleHistoryPicker();
    });
}

bool AppCoordinator::applyOverrideHotKey(const std::optional<QString>& choice) {
    QPointer<AppCoordinator> self(this);
    return applyHotKey(HotKeyManager::ID::override, choice, QStringLiteral("Override"), [self] {
        if (self) self->toggleOverrideForFrontmostApp();
    });
}

bool AppCoordinator::applyDictateHotKey(const std::optional<QString>& choice) {
    // A new key never sends the release of the old one: a held session stops here.
    const bool wasHeld = m_dictateHold.pressedAt().has_value();
    m_dictateHold = DictationHoldPolicy();
    if (wasHeld) stopDictation();
    QPointer<AppCoordinator> self(this);
    return applyHotKey(
        HotKeyManager::ID::dictate, choice, QStringLiteral("Dictate"),
        [self] {
            if (self) self->dictateHotKeyPressed();
        },
        [self] {
            if (self) self->dictateHotKeyReleased();
        });
}

void AppCoordinator::toggleHistoryPicker() {
    if (m_historyWindow && m_historyWindow->isVisible())
        m_historyWindow->hide();
    else
        historyWindow().show(false, 0);
}

void AppCoordinator::toggleOverrideForFrontmostApp() {
    const auto front = m_env.workspace->frontmostApplication();
    if (!front || !front->bundleID || *front->bundleID == ClipItem::ownBundleID()) return;
    const QString bundleID = *front->bundleID;
    const QString name = front->name.isEmpty() ? bundleID : front->name;
    const QStringList excluded = m_excludedApps->list();
    QString message;
    if (!excluded.contains(bundleID)) {
        message = QStringLiteral("Quillory already shows actions in ") + name + QStringLiteral(".");
    } else {
        const bool wasOverridden = m_excludedApps->activeOverrides().contains(bundleID);
        m_excludedApps->setOverride(bundleID, !wasOverridden);
        message = wasOverridden ? name + QStringLiteral(" excluded again.")
                                : QStringLiteral("Quillory on in ") + name +
                                      QStringLiteral(" — until you turn it off or quit.");
    }
    m_popup->showNotice(message, false);
}

