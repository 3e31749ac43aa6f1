#include "App/PickerRoad.h"

#include "App/CopyRoad.h"
#include "App/HistoryWindows.h"
#include "App/ImageRoad.h"
#include "App/PickerAnswers.h"
#include "Actions/ActionExecutor.h"
#include "Actions/ActionCatalogue.h"
#include "Actions/ImageSourceTable.h"
#include "Popup/PopupControllerExecutorPopup.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/PasteInterceptor.h"
#include "History/HistoryManagerWindowController.h"
#include "History/HistoryWindowController.h"
#include "Base/AtomicFile.h"
#include "Platform/Pasteboard.h"
#include "Base/TextUtil.h"
#include "Popup/PopupPanelController.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

QString withLanguage(const QString& title, const std::optional<QString>& language) {
    return language ? title + QStringLiteral(" → ") + *language : title;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Wiring

PickerRoad::PickerRoad(Collaborators c)
    : m_windows(c.windows),
      m_historyStore(c.history),
      m_sequences(c.sequences),
      m_catalogue(c.catalogue),
      m_popup(c.popup),
      m_interceptor(c.interceptor),
      m_executor(c.executor),
      m_images(c.images),
      m_pasteboard(c.pasteboard),
      m_clock(c.clock),
      m_defaults(c.defaults),
      m_cancelInFlightWork(std::move(c.cancelInFlightWork)) {}

void PickerRoad::wire() {
    HistoryWindowController& picker = m_windows.picker();
    connect(&picker, &HistoryWindowController::pasteRequested, this, &PickerRoad::handleHistoryPaste);
    connect(&picker, &HistoryWindowController::pasteCurrentRequested, this, &PickerRoad::pasteCurrent);
    connect(&picker, &HistoryWindowController::runActionRequested, this, &PickerRoad::runHistoryAction);
    connect(&picker, &HistoryWindowController::runImageActionRequested, this, &PickerRoad::runHistoryImageAction);
    connect(&picker, &HistoryWindowController::runPromptRequested, this, &PickerRoad::runHistoryPrompt);
    connect(&picker, &HistoryWindowController::pasteStackRequested, this, &PickerRoad::pasteStack);
    connect(&picker, &HistoryWindowController::runStackActionRequested, this, &PickerRoad::runStackAction);
    connect(&m_windows.manager(), &HistoryManagerWindowController::copyRequested, this, &PickerRoad::copyHistoryItem);
}

void PickerRoad::pasteCurrent() {
    if (!pickerMayPaste()) {
        showPasteTargetMissed();
        return;
    }
    m_interceptor.synthesizePaste();
}

bool PickerRoad::pickerMayPaste() const {
    const HistoryWindowController* picker = m_windows.builtPicker();
    return !picker || picker->deliveryMayPaste();
}

QString PickerRoad::pasteTargetMissedMessage(const QString& appName) {
    return (appName.isEmpty() ? QStringLiteral("The target app") : appName) +
           QStringLiteral(" didn’t come forward — the text is on the clipboard");
}

void PickerRoad::showPasteTargetMissed() {
    const HistoryWindowController* picker = m_windows.builtPicker();
    const QString name = picker ? picker->deliveryTargetName() : QString();
    m_popup.showNotice(pasteTargetMissedMessage(name), false);
}

// ---------------------------------------------------------------------------------------------
// Labels

QString PickerRoad::stackText(const QList<ClipItem>& clips) {
    QStringList texts;
    for (const ClipItem& clip : clips)
        if (const auto* text = clip.content.asText()) texts.append(text->plain);
    return texts.join(QLatin1Char('\n'));
}

QString PickerRoad::kindLabel(const ClipItem& clip) {
    if (!clip.kind) return QStringLiteral("Text");
    switch (*clip.kind) {
    case ClipKind::url: return QStringLiteral("Link");
    case ClipKind::email: return QStringLiteral("Email");
    case ClipKind::phone: return QStringLiteral("Phone");
    case ClipKind::number: return QStringLiteral("Number");
    case ClipKind::json: return QStringLiteral("JSON");
    case ClipKind::identifier: return QStringLiteral("ID");
    case ClipKind::code: return QStringLiteral("Code");
    case ClipKind::richText: return QStringLiteral("Rich Text");
    case ClipKind::plainText: return QStringLiteral("Text");
    case ClipKind::image: return QStringLiteral("Image");
    }
    return QStringLiteral("Text");
}

// ---------------------------------------------------------------------------------------------
// Pasting and copying clips

// A clip's image file is read only when it is a regular file of sane size; one that is gone
// says so in place, so the pick does not look ignored.
std::optional<QByteArray> PickerRoad::readClipImage(const ClipItem& clip) const {
    const auto path = m_historyStore.imageURL(clip);
    if (!path) return std::nullopt;
    constexpr qint64 kMaxImageBytes = qint64(256) << 20;
    bool read = false;
    QByteArray png = AtomicFile::readRegular(*path, kMaxImageBytes, &read);
    if (!read || png.isEmpty()) {
        m_logger.error(QStringLiteral("Image clip %1 has no readable image file").arg(QFileInfo(*path).fileName()));
        m_popup.showNotice(QStringLiteral("This clip’s image file is gone."), false);
        return std::nullopt;
    }
    return png;
}

std::optional<AutoActionRules::Target> PickerRoad::defaultAutoTarget(const ClipItem& clip) {
    const auto* text = clip.content.asText();
    if (!text) return std::nullopt;
    CopyEvent event;
    event.text = text->plain;
    event.changeCount = m_pasteboard.changeCount();
    event.sourceApp = clip.sourceApp;
    event.sourceBundleID = clip.sourceBundleID;
    event.timestamp = m_clock.now();
    // Counted only as far as the limit: a copy can be megabytes long.
    event.isTooLong = TextUtil::prefixCharacters(text->plain, CopyEvent::kTooLongCharacters).size() < text->plain.size();
    event.hasRichText = text->richFilename.has_value();
    if (event.isTooLong) return std::nullopt;
    const auto match = AutoActionRules::match(m_defaults, event, m_catalogue.all(), m_sequences);
    if (!match) return std::nullopt;
    return match->target;
}

void PickerRoad::handleHistoryPaste(const ClipItem& clip, bool plainOnly) {
    if (!plainOnly) {
        if (const auto target = defaultAutoTarget(clip)) {
            if (target->isSequence())
                runHistorySequence(clip, *target->sequence, target->steps);
            else if (target->action)
                runHistoryAction(clip, *target->action, std::nullopt);
            return;
        }
    }
    pasteHistoryItem(clip, plainOnly);
}

void PickerRoad::pasteHistoryItem(const ClipItem& clip, bool plainOnly) {
    if (clip.content.isImage()) {
        const auto png = readClipImage(clip);
        if (!png) return;
        ClipboardWriter::writePNG(*png, m_pasteboard);
    } else if (const auto* text = clip.content.asText()) {
        ClipboardWriter::write(text->plain, plainOnly ? ClipboardHistoryStore::RichFlavors{} : m_historyStore.richFlavors(clip),
                               m_pasteboard);
    }
    m_historyStore.markUsed(clip.id);
    pasteWrittenPick(QStringLiteral("History paste: no XTEST — clip left on clipboard for manual paste"));
}

void PickerRoad::pasteWrittenPick(const QString& untrustedLine) {
    if (!pickerMayPaste()) {
        showPasteTargetMissed();
        return;
    }
    if (m_interceptor.isTrusted())
        m_interceptor.synthesizePaste();
    else
        m_logger.info(untrustedLine);
}

// Only a clip the clipboard really took counts as used.
void PickerRoad::copyHistoryItem(const ClipItem& clip) {
    bool written = false;
    if (clip.content.isImage()) {
        const auto png = readClipImage(clip);
        if (!png) return;
        written = ClipboardWriter::writePNG(*png, m_pasteboard);
    } else if (const auto* text = clip.content.asText()) {
        written = ClipboardWriter::write(text->plain, m_historyStore.richFlavors(clip), m_pasteboard);
    }
    if (written) m_historyStore.markUsed(clip.id);
}


void PickerRoad::pasteStack(const QList<ClipItem>& clips) {
    bool anyText = false;
    for (const ClipItem& clip : clips) anyText = anyText || clip.content.isText();
    if (!anyText) return;
    ClipboardWriter::write(stackText(clips), ClipboardHistoryStore::RichFlavors{}, m_pasteboard);
    for (const ClipItem& clip : clips) m_historyStore.markUsed(clip.id);
    pasteWrittenPick(QStringLiteral("Stack paste: no XTEST — joined text left on clipboard for manual paste"));
}

// ---------------------------------------------------------------------------------------------
// Running actions on clips

CopyEvent PickerRoad::writeClipBack(const ClipItem& clip) {
    const ClipboardHistoryStore::RichFlavors flavors = m_historyStore.richFlavors(clip);
    ClipboardWriter::write(clip.content.asText()->plain, flavors, m_pasteboard);
    return PickerAnswers::clipCopyEvent(clip, m_pasteboard.changeCount(), !flavors.isEmpty(), m_clock.now());
}

void PickerRoad::runHistoryAction(const ClipItem& clip, const TextAction& action,
                                      const std::optional<QString>& language) {
    if (!clip.content.isText()) return;
    const bool mayPaste = pickerMayPaste();
    m_cancelInFlightWork();
    const CopyEvent event = writeClipBack(clip);
    m_popup.showRunning(withLanguage(action.title, language), QString(), false);
    ActionInvocation invocation;
    invocation.action = action;
    invocation.language = language;
    m_executor.run(invocation, event, PopupControllerExecutorPopup::of(&m_popup), mayPaste);
}

void PickerRoad::runHistorySequence(const ClipItem& clip, const ActionSequence& sequence,
                                        const QList<TextAction>& steps) {
    if (!clip.content.isText()) return;
    const bool mayPaste = pickerMayPaste();
    m_cancelInFlightWork();
    const CopyEvent event = writeClipBack(clip);
    m_popup.showRunning(sequence.name, QString(), false);
    m_executor.runSequence(sequence, steps, event, PopupControllerExecutorPopup::of(&m_popup), false, mayPaste);
}

void PickerRoad::runHistoryPrompt(const ClipItem& clip, const QString& prompt) {
    if (!clip.content.isText()) {
        m_popup.showNotice(QStringLiteral("Prompts run on text clips — pick a text entry."), false);
        return;
    }
    const bool mayPaste = pickerMayPaste();
    const CopyEvent event = writeClipBack(clip);
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(prompt);
    if (trimmed.isEmpty()) return;
    m_cancelInFlightWork();
    ActionInvocation invocation;
    invocation.action = CopyRoad::adHocPromptAction(trimmed, clip.generatedByLabel());
    m_popup.showRunning(QStringLiteral("Prompt"), QString(), false);
    m_executor.run(invocation, event, PopupControllerExecutorPopup::of(&m_popup), mayPaste);
}

void PickerRoad::runStackAction(const QList<ClipItem>& clips, const TextAction& action,
                                    const std::optional<QString>& language) {
    QStringList texts;
    for (const ClipItem& clip : clips)
        if (const auto* text = clip.content.asText()) texts.append(text->plain);
    if (texts.isEmpty()) return;
    const bool mayPaste = pickerMayPaste();
    m_cancelInFlightWork();
    const QString title = withLanguage(action.title, language);
    m_popup.showRunning(QStringLiteral("%1 · %2 clips").arg(title).arg(texts.size()), QString(), false);
    const CancellationToken token = m_stackTask.start();
    runStackTask(QPointer<PickerRoad>(this), StackRun{clips, texts, action, language, title, mayPaste},
                 token);
}

QCoro::Task<> PickerRoad::runStackTask(QPointer<PickerRoad> self, StackRun run, CancellationToken token) {
    QStringList outputs;
    int failures = 0;
    const int n = int(run.texts.size());
    for (int i = 0; i < n; ++i) {
        if (!self || token.isCancelled()) co_return;
        self->m_popup.showRunning(QStringLiteral("%1 · %2/%3").arg(run.title).arg(i + 1).arg(n), QString(), false);
        auto transforming = self->m_executor.transformText(run.texts[i], run.action, run.language,
                                                           HeadlessActionRun::Caller::inApp, token);
        const std::optional<QString> result = co_await transforming;
        if (!self || token.isCancelled()) co_return;
        if (result) {
            outputs.append(*result);
        } else {
            outputs.append(run.texts[i]);
            ++failures;
        }
    }
    if (!self || token.isCancelled()) co_return;
    const QString joined = outputs.join(QLatin1Char('\n'));
    ClipboardWriter::write(joined, ClipboardHistoryStore::RichFlavors{}, self->m_pasteboard);
    for (const ClipItem& clip : run.clips) self->m_historyStore.markUsed(clip.id);
    // A paste that could not be posted, or a window that never came back, is no paste.
    const bool pasted = run.mayPaste && self->m_interceptor.isTrusted() && self->m_interceptor.synthesizePaste();
    const QString verb = pasted ? QStringLiteral("Pasted") : QStringLiteral("Copied");
    const QString label = failures == 0 ? QStringLiteral("%1 %2 clips").arg(verb).arg(n)
                                        : QStringLiteral("%1 %2 — %3 couldn’t be transformed").arg(verb).arg(n).arg(failures);
    self->m_images.showImageResult(QStringLiteral("Quillory"), pasted, joined, std::nullopt, std::nullopt, label);
    self->m_stackTask.finished(token);
}

void PickerRoad::runHistoryImageAction(const ClipItem& clip, const HistoryImageAction& entry) {
    if (!clip.content.isImage()) return;
    const auto png = readClipImage(clip);
    if (!png) return;
    // Decided once for the whole run: whether a paste may be posted into the target.
    const bool mayPaste = pickerMayPaste() && m_interceptor.isTrusted();
    m_cancelInFlightWork();
    m_images.runOnHistoryClip(clip, entry, *png, mayPaste);
}
