#include "App/CopyRoad.h"

#include "Actions/ActionExecutor.h"
#include "Actions/ActionFileReader.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionCatalogue.h"
#include "Actions/ActionShare.h"
#include "Actions/AutoActionRules.h"
#include "App/Triggers.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/LastPasteRecorder.h"
#include "Clipboard/PasteboardInspector.h"
#include "Clipboard/PasteInterceptor.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Dictation/DictationController.h"
#include "Platform/Pasteboard.h"
#include "Platform/StoredSettings.h"
#include "Platform/UserDefaults.h"
#include "Base/ProductInfo.h"
#include "Base/TextUtil.h"
#include "Popup/PopupControllerExecutorPopup.h"
#include "Popup/PopupPanelController.h"
#include "Settings/SettingsWindowController.h"
#include "Sync/PhoneSyncAutoAction.h"
#include "Sync/PhoneSyncManager.h"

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

bool sameBundle(const std::optional<QString>& a, const std::optional<QString>& b) { return a == b; }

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
      m_lastPaste(c.lastPaste),
      m_phoneSync(c.phoneSync),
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

void CopyRoad::wireExecutor() {
    QPointer<CopyRoad> self(this);
    ActionExecutor& e = m_executor;
    e.pasteSynthesizer = [self] { return self && self->m_interceptor.synthesizePaste(); };
    e.contextProvider = [self](const CopyEvent& event) {
        return self ? self->captureActionContext(event) : ActionContext{};
    };
    e.resultPublisher = [self](const QString& result, const QString& title) {
        if (self) self->m_phoneSync.publishResult(result, title, self->m_clock.now());
    };
}

// ---------------------------------------------------------------------------------------------
// The copy road


void CopyRoad::handleCopy(const CopyEvent& event) {
    const bool excluded = event.sourceBundleID && m_excludedApps.isExcluded(*event.sourceBundleID);
    if (m_dictation.isActive()) {
        if (!excluded) m_historyStore.record(event);
        return;
    }
    const ActionsCopyShortcut mode = Triggers::actionsCopyShortcut(m_defaults);
    if ((mode == ActionsCopyShortcut::optC || mode == ActionsCopyShortcut::ctrlC) && !consumeCopyShortcutCopy()) {
        if (!excluded) m_historyStore.record(event);
        return;
    }
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(event.text);
    // The share link's page does not hand the action to the program here, so a copied link
    // is offered exactly as a copied share text is.
    auto shared = ActionShare::parse(trimmed);
    if (!shared) shared = ActionShare::parseShareLink(trimmed, ProductInfo::kWebsite);
    if (shared) {
        m_pendingSharedAction = *shared;
        // The name came with the copied text: private in the log.
        m_logger.info(QStringLiteral("Shared action on clipboard — offering install of %1").arg(Logger::privateValue(shared->name)));
        m_cancelInFlightWork();
        m_popup.showActionInstallOffer(shared->name);
        return;
    }
    if (excluded) {
        m_logger.info(QStringLiteral("Copy in excluded app %1 — popup suppressed")
                          .arg(event.sourceApp.value_or(event.sourceBundleID.value_or(QStringLiteral("?")))));
        return;
    }
    const std::optional<QUuid> itemID = m_historyStore.record(event);

    if (!event.isTooLong) {
        if (const auto match = AutoActionRules::match(m_defaults, event, m_catalogue.all(), m_sequences)) {
            m_cancelInFlightWork();
            const QString kind = kindPhrase(match->trigger);
            if (match->target.isSequence()) {
                const ActionSequence& sequence = *match->target.sequence;
                if (match->showsMenu) {
                    m_logger.info(QStringLiteral("Auto sequence %1 armed — copied %2").arg(sequence.name, kind));
                    m_popup.showArmedSequence(event, sequence, match->target.steps, itemID);
                } else {
                    m_logger.info(QStringLiteral("Auto sequence %1 — copied %2").arg(sequence.name, kind));
                    m_popup.show(event, std::nullopt);
                    m_executor.runSequence(sequence, match->target.steps, event,
                                           PopupControllerExecutorPopup::of(&m_popup), true, false);
                }
                return;
            }
            if (match->target.action) {
                const TextAction& action = *match->target.action;
                if (match->showsMenu) {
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
                return;
            }
        }
    }
    if (mode == ActionsCopyShortcut::off) return;
    m_cancelInFlightWork();
    m_popup.show(event, itemID);
}

void CopyRoad::handleImageCopy(const ImageCopyEvent& event) {
    const bool excluded = event.sourceBundleID && m_excludedApps.isExcluded(*event.sourceBundleID);
    const auto record = [this, &event] {
        QBuffer png;
        png.setData(event.pngData);
        const QSize size = QImageReader(&png, "png").size();
        m_historyStore.recordImage(event.pngData, {double(qMax(0, size.width())), double(qMax(0, size.height()))},
                                   event.sourceBundleID, event.timestamp);
    };
    if (m_dictation.isActive()) {
        if (!excluded) record();
        return;
    }
    const ActionsCopyShortcut mode = Triggers::actionsCopyShortcut(m_defaults);
    const bool show = (mode == ActionsCopyShortcut::off || mode == ActionsCopyShortcut::cmdC) || consumeCopyShortcutCopy();
    if (excluded) {
        if (show) m_logger.info(QStringLiteral("Image copy in excluded app — popup suppressed"));
        return;
    }
    record();
    if (show && mode != ActionsCopyShortcut::off) {
        m_cancelInFlightWork();
        m_popup.showImage(event);
    }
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

bool CopyRoad::consumeCopyShortcutCopy() {
    const bool armed = m_pendingCopyPopup;
    disarmCopyPopup();
    return armed;
}

void CopyRoad::demoCopy(const QString& text) {
    Pasteboard& pasteboard = m_pasteboard;
    pasteboard.write({PasteboardItem{PasteboardType::string, text.toUtf8()}});
    // The watcher must not report this write a second time.
    m_watcher.setLastChangeCount(pasteboard.changeCount());
    const auto event = PasteboardInspector::currentTextEvent(pasteboard, m_workspace, m_clock);
    if (!event) return;
    const auto itemID = m_historyStore.record(*event);
    m_cancelInFlightWork();
    m_popup.show(*event, itemID);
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

ActionContext CopyRoad::captureActionContext(const CopyEvent& event) {
    ActionContext::Frontmost frontmost;
    const auto front = m_workspace.frontmostApplication();
    const std::optional<QString> own = ClipItem::ownBundleID();
    if (front && !sameBundle(front->bundleID, own)) {
        frontmost.name = front->name;
        frontmost.bundleID = front->bundleID;
    } else {
        frontmost.name = event.sourceApp;
        frontmost.bundleID = event.sourceBundleID;
    }
    QPointer<CopyRoad> self(this);
    return ActionContext::build(event.text, m_historyStore.items(), frontmost, m_lastPaste.last(),
                                m_historyStore.isEnabled() && !m_historyStore.isPaused(), ClipItem::ownBundleID(),
                                ClipItem::ownAppName(),
                                [self](const QString& id) { return self && self->m_excludedApps.isExcluded(id); });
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
