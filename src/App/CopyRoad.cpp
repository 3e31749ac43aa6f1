#include "App/CopyRoad.h"

#include "Actions/ActionExecutor.h"
#include "Actions/ActionFileReader.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionCatalogue.h"
#include "Actions/ActionShare.h"
#include "Actions/AutoActionRules.h"
#include "Actions/CopyDecision.h"
#include "App/Triggers.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/PasteboardInspector.h"
#include "Clipboard/PasteInterceptor.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Dictation/DictationController.h"
#include "Platform/Pasteboard.h"
#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"
#include "Base/TextUtil.h"
#include "Popup/PopupControllerExecutorPopup.h"
#include "Popup/PopupPanelController.h"
#include "Settings/SettingsWindowController.h"
#include "Sync/PhoneSyncAutoAction.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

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

}  // namespace

CopyRoad::CopyRoad(Collaborators c)
    : m_watcher(c.watcher),
      m_popup(c.popup),
      m_interceptor(c.interceptor),
      m_historyStore(c.history),
      m_sequences(c.sequences),
      m_catalogue(c.catalogue),
      m_executor(c.executor),
      m_excludedApps(c.excludedApps),
      m_importRequest(c.importRequest),
      m_settingsWindow(c.settingsWindow),
      m_dictation(c.dictation),
      m_pasteboard(c.pasteboard),
      m_workspace(c.workspace),
      m_defaults(c.defaults),
      m_clock(c.clock),
      m_cancelInFlightWork(std::move(c.cancelInFlightWork)) {}

void CopyRoad::wire() {
    QPointer<CopyRoad> self(this);
    connect(&m_watcher, &PasteboardWatcher::copied, this, [self](const CopyEvent& event) {
        if (self) self->handleCopy(event);
    });
    connect(&m_watcher, &PasteboardWatcher::imageCopied, this, [self](const ImageCopyEvent& event) {
        if (self) self->handleImageCopy(event);
    });
    connect(&m_watcher, &PasteboardWatcher::remoteCopied, this, [self](const CopyEvent& event) {
        if (self) self->handleRemoteHandoff(event);
    });
}

void CopyRoad::wirePopup() {
    PopupPanelController& p = m_popup;
    connect(&p, &PopupPanelController::invokeRequested, this,
            [this](const ActionInvocation& invocation, const CopyEvent& event) {
                m_executor.run(invocation, event, PopupControllerExecutorPopup::of(&m_popup), false);
            });
    connect(&p, &PopupPanelController::sequenceInvokeRequested, this,
            [this](const PopupModel::SequenceItem& item, const CopyEvent& event, bool autoTriggered) {
                m_executor.runSequence(item.sequence, item.steps, event, PopupControllerExecutorPopup::of(&m_popup),
                                       autoTriggered, false);
            });
    connect(&p, &PopupPanelController::dismissed, this, [this] {
        m_cancelInFlightWork();
        if (m_popup.model().phase().is(PopupPhase::dictating)) m_dictation.cancel();
        m_interceptor.popupVisibilityChanged();
    });
    connect(&p, &PopupPanelController::removeFromHistoryRequested, this,
            [this](const QUuid& id) { m_historyStore.remove(id); });
    connect(&p, &PopupPanelController::promptRunRequested, this,
            [this](const QString& text, const CopyEvent& event) { runCopyPrompt(text, event); });
    connect(&p, &PopupPanelController::cancelRequested, this, [this] { m_cancelInFlightWork(); });
    connect(&p.model(), &PopupModel::installActionRequested, this, [this] { acceptInstallOffer(); });
}

// ---------------------------------------------------------------------------------------------
// The copy road


CopyDecision::Situation CopyRoad::copySituation() const {
    CopyDecision::Situation situation;
    situation.dictating = m_dictation.isActive();
    situation.trigger = Triggers::copyPopupTrigger(m_defaults);
    situation.shortcutArmed = m_pendingCopyPopup;
    return situation;
}

CopyDecision::Rules CopyRoad::copyRules() const {
    // Asked only while the decision is made.
    CopyDecision::Rules rules;
    rules.isExcluded = [this](const QString& bundleID) { return m_excludedApps.isExcluded(bundleID); };
    rules.autoAction = [this](const CopyEvent& event) { return AutoActionRules::match(m_defaults, event, m_catalogue.all(), m_sequences); };
    return rules;
}

void CopyRoad::handleCopy(const CopyEvent& event) {
    const CopyDecision decision = CopyDecision::ofText(event, copySituation(), copyRules());
    if (decision.disarmsShortcut) disarmCopyPopup();
    if (decision.popup == CopyDecision::Popup::installOffer) {
        const SharedAction& shared = *decision.sharedAction;
        m_pendingSharedAction = shared;
        // The name came with the copied text: private in the log.
        m_logger.info(QStringLiteral("Shared action on clipboard — offering install of %1").arg(Logger::privateValue(shared.name)));
        m_cancelInFlightWork();
        m_popup.showActionInstallOffer(shared.name);
        return;
    }
    if (decision.quietInExcludedApp)
        m_logger.info(QStringLiteral("Copy in excluded app %1 — popup suppressed")
                          .arg(event.sourceApp.value_or(event.sourceBundleID.value_or(QStringLiteral("?")))));
    const std::optional<QUuid> itemID = decision.records ? m_historyStore.record(event) : std::nullopt;
    if (decision.cancelsInFlightWork()) m_cancelInFlightWork();
    switch (decision.popup) {
    case CopyDecision::Popup::none:
    case CopyDecision::Popup::installOffer:
    case CopyDecision::Popup::image: return;
    case CopyDecision::Popup::actions: m_popup.show(event, itemID); return;
    case CopyDecision::Popup::armedRule:
    case CopyDecision::Popup::runningRule: startAutoRule(*decision.rule, event, itemID); return;
    }
}

void CopyRoad::startAutoRule(const AutoActionRules::Match& match, const CopyEvent& event,
                             const std::optional<QUuid>& itemID) {
    const QString kind = kindPhrase(match.trigger);
    if (match.target.isSequence()) {
        const ActionSequence& sequence = *match.target.sequence;
        if (match.showsMenu) {
            m_logger.info(QStringLiteral("Auto sequence %1 armed — copied %2").arg(sequence.name, kind));
            m_popup.showArmedSequence(event, sequence, match.target.steps, itemID);
        } else {
            m_logger.info(QStringLiteral("Auto sequence %1 — copied %2").arg(sequence.name, kind));
            m_popup.show(event, std::nullopt);
            m_executor.runSequence(sequence, match.target.steps, event, PopupControllerExecutorPopup::of(&m_popup),
                                   true, false);
        }
        return;
    }
    const TextAction& action = *match.target.action;
    if (match.showsMenu) {
        m_logger.info(QStringLiteral("Auto action %1 armed — copied %2").arg(action.title, kind));
        m_popup.showArmed(event, action, itemID);
    } else {
        m_logger.info(QStringLiteral("Auto action %1 — copied %2").arg(action.title, kind));
        m_popup.show(event, std::nullopt);
        ActionInvocation invocation;
        invocation.action = action;
        invocation.autoTriggered = true;
        m_executor.run(invocation, event, PopupControllerExecutorPopup::of(&m_popup), false);
    }
}

void CopyRoad::handleImageCopy(const ImageCopyEvent& event) {
    const CopyDecision decision = CopyDecision::ofImage(event, copySituation(), copyRules());
    if (decision.disarmsShortcut) disarmCopyPopup();
    if (decision.quietInExcludedApp) m_logger.info(QStringLiteral("Image copy in excluded app — popup suppressed"));
    if (decision.records) {
        QBuffer png;
        png.setData(event.pngData);
        const QSize size = QImageReader(&png, "png").size();
        m_historyStore.recordImage(event.pngData, {double(qMax(0, size.width())), double(qMax(0, size.height()))},
                                   event.sourceBundleID, event.timestamp);
    }
    if (decision.popup != CopyDecision::Popup::image) return;
    m_cancelInFlightWork();
    m_popup.showImage(event);
}

void CopyRoad::handleRemoteHandoff(const CopyEvent& event) {
    if (m_dictation.isActive()) return;
    m_historyStore.recordText(event.text, std::nullopt, QStringLiteral("iPhone"), std::nullopt, event.timestamp);
    if (!StoredSettings::boolean(StoredSettings::Key::phoneHandoffEnabled, m_defaults) || event.isTooLong) return;
    const auto resolution = PhoneSyncAutoAction::resolve(m_catalogue.all(), m_defaults);
    switch (resolution.kind) {
    case PhoneSyncAutoAction::Resolution::Kind::missing:
        m_logger.error(QStringLiteral("iPhone hand-off: chosen action %1 not found").arg(resolution.id));
        return;
    case PhoneSyncAutoAction::Resolution::Kind::ineligible: {
        const QString message = PhoneSyncAutoAction::blockedMessage(*resolution.action, *resolution.blocker);
        m_logger.error(QStringLiteral("iPhone hand-off: %1").arg(message));
        m_cancelInFlightWork();
        m_popup.showNotice(message, true);
        return;
    }
    case PhoneSyncAutoAction::Resolution::Kind::run: {
        const TextAction& action = *resolution.action;
        m_logger.info(QStringLiteral("iPhone hand-off: running %1 on text from a nearby iPhone").arg(action.title));
        m_cancelInFlightWork();
        m_popup.showRunning(action.title, QString(), true);
        ActionInvocation invocation;
        invocation.action = action;
        invocation.autoTriggered = true;
        m_executor.run(invocation, event, PopupControllerExecutorPopup::of(&m_popup), false);
        return;
    }
    }
}

void CopyRoad::armCopyPopup() {
    m_pendingCopyPopup = true;
    QPointer<CopyRoad> self(this);
    m_copyShortcutTimeout = m_clock.schedule(kCopyArmSeconds, [self] {
        if (self) self->disarmCopyPopup();
    });
}

void CopyRoad::disarmCopyPopup() {
    m_pendingCopyPopup = false;
    m_copyShortcutTimeout.reset();
}

std::optional<CopyEvent> CopyRoad::writeAsCopy(const QString& text) {
    Pasteboard& pasteboard = m_pasteboard;
    if (!pasteboard.write({PasteboardItem{PasteboardType::string, text.toUtf8()}})) return std::nullopt;
    // The watcher must not report this write a second time.
    m_watcher.setLastChangeCount(pasteboard.changeCount());
    return PasteboardInspector::currentTextEvent(pasteboard, m_workspace, m_clock);
}

void CopyRoad::demoCopy(const QString& text) {
    const auto event = writeAsCopy(text);
    if (!event) return;
    const auto itemID = m_historyStore.record(*event);
    m_cancelInFlightWork();
    m_popup.show(*event, itemID);
}

void CopyRoad::copyTerminalSelection() {
    QPointer<CopyRoad> self(this);
    m_pasteboard.readSelectionText(kSelectionReadDeadlineMs, [self](const std::optional<QString>& text) {
        if (!self) return;
        if (!text || text->isEmpty()) {
            self->m_logger.info(QStringLiteral("Copy shortcut in a terminal with nothing selected — nothing copied"));
            self->disarmCopyPopup();
            return;
        }
        // The event names the terminal in front, as another program's copy would.
        if (const auto event = self->writeAsCopy(*text)) self->handleCopy(*event);
    });
}

void CopyRoad::runCopyPrompt(const QString& prompt, const CopyEvent& event) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(prompt);
    if (trimmed.isEmpty()) return;
    m_cancelInFlightWork();
    ActionInvocation invocation;
    invocation.action = adHocPromptAction(trimmed, std::nullopt);
    m_popup.model().setPhase(PopupPhase::Running{QStringLiteral("Prompt"), QString(), QString()});
    m_popup.scheduleTimeout(kPromptTimeoutSeconds);
    m_executor.run(invocation, event, PopupControllerExecutorPopup::of(&m_popup), false);
}

TextAction CopyRoad::adHocPromptAction(const QString& prompt, const std::optional<QString>& followUpOrigin) {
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

// ---------------------------------------------------------------------------------------------
// Shared actions: copied, linked or opened as a file


void CopyRoad::acceptInstallOffer() {
    if (!m_pendingSharedAction) return;
    const SharedAction action = *m_pendingSharedAction;
    m_pendingSharedAction.reset();
    m_logger.info(QStringLiteral("Install accepted for shared action %1 — opening review").arg(Logger::privateValue(action.name)));
    m_popup.dismiss();
    m_importRequest.setPending(action);
    m_settingsWindow.show();
}

void CopyRoad::showImportReview(const SharedAction& action) {
    m_importRequest.setPending(action);
    m_settingsWindow.show();
}

void CopyRoad::handleOpenedFiles(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            const QFileInfo info(url.toLocalFile());
            if (info.suffix().toLower() != QStringLiteral("quilloryaction")) continue;
            const QString name = info.fileName();
            const std::optional<SharedAction> action = ActionFileReader::read(info.filePath());
            if (!action) {
                m_logger.error(QStringLiteral("Opened file %1 is not a valid action share").arg(name));
                m_popup.showNotice(QStringLiteral("“%1” isn’t a valid Quillory action file.").arg(name), false);
                continue;
            }
            showImportReview(*action);
            m_logger.info(QStringLiteral("Opened action file %1 — review").arg(name));
            continue;
        }
        if (url.scheme() != QStringLiteral("quillory")) continue;
        const auto action = ActionShare::parse(url);
        if (!action) {
            m_logger.error(QStringLiteral("quillory:// link did not carry a valid action"));
            m_popup.showNotice(QStringLiteral("That Quillory link didn’t contain a valid action."), false);
            continue;
        }
        m_logger.info(QStringLiteral("Opened quillory:// action link — review %1").arg(action->name));
        showImportReview(*action);
    }
}
