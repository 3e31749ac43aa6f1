#include "Popup/PopupPanelController.h"

#include "Base/Clock.h"
#include "Base/TextUtil.h"
#include "Base/Required.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace {

constexpr int kThumbnailPixels = 128;

const Logger& popupLog() {
    static const Logger log(QStringLiteral("popup"));
    return log;
}

std::optional<QImage> thumbnail(const QByteArray& data, int maxPixelSize) {
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxPixelSize || size.height() > maxPixelSize))
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull()) return image;
    QImage direct;
    if (direct.loadFromData(data)) return direct;
    return std::nullopt;
}

}  // namespace

PopupPanelController::Environment PopupPanelController::checked(Environment env) {
    required(env.clock, "clock");
    required(env.defaults, "defaults");
    required(env.makeWindow, "popup window factory");
    required(env.actionCatalogue, "action catalogue");
    required(env.runnableSequences, "runnable sequences");
    required(env.writeOwnText, "clipboard writer");
    required(env.changeCount, "clipboard change count");
    required(env.pointerLocation, "pointer location");
    required(env.screens, "screen list");
    required(env.watchOtherAppClicks, "watch of other programs' clicks");
    required(env.hasModalWindow, "modal window test");
    return env;
}

PopupPanelController::PopupPanelController(Environment environment, QObject* parent)
    : QObject(parent),
      m_env(checked(std::move(environment))),
      m_clock(*m_env.clock),
      m_defaults(*m_env.defaults),
      m_model(std::make_unique<PopupModel>()),
      m_window(m_env.makeWindow(*m_model, [this] { panelDidResize(); })),
      m_frame(required(m_window.panel.get(), "popup panel"), m_clock, m_env.pointerLocation, m_env.screens),
      m_stay(m_clock, m_defaults, [this] { handleTimeout(); }),
      m_catalogueRows(m_env.actionCatalogue, m_env.runnableSequences),
      m_keyboardRows(*m_model),
      m_clicks(m_env.watchOtherAppClicks, m_window.widget, [this] { handleOutsideClick(); }) {
    m_frame.reset();

    // Connected with this controller as the receiver: once it is gone, the views' requests go nowhere.
    const PopupModel* m = m_model.get();
    connect(m, &PopupModel::invokeRequested, this, &PopupPanelController::invoke);
    connect(m, &PopupModel::sequenceInvokeRequested, this,
            [this](const PopupModel::SequenceItem& item) { invokeSequence(item, false); });
    connect(m, &PopupModel::removeFromHistoryRequested, this, &PopupPanelController::removeFromHistory);
    connect(m, &PopupModel::dismissRequested, this, &PopupPanelController::dismiss);
    connect(m, &PopupModel::imageSaveRequested, this, &PopupPanelController::enterFolderInput);
    connect(m, &PopupModel::promptInputRequested, this, &PopupPanelController::enterPromptInput);
    connect(m, &PopupModel::promptRunRequested, this, &PopupPanelController::runPrompt);
    connect(m, &PopupModel::languageRequested, this, &PopupPanelController::languageChosen);
    connect(m, &PopupModel::pointerHoverChanged, this, &PopupPanelController::hoverChanged);
    connect(m, &PopupModel::contentSizeChanged, this, &PopupPanelController::contentSizeChanged);
    connect(m, &PopupModel::resultExpansionToggled, this, &PopupPanelController::resultExpansionChanged);
    connect(m, &PopupModel::chainFromResultRequested, this, &PopupPanelController::chainFromCurrentResult);
    connect(m, &PopupModel::restoreOriginalRequested, this, &PopupPanelController::restoreOriginal);
    m_built = true;
}

PopupPanelController::~PopupPanelController() {
    m_built = false;
    m_clicks.remove();
}

// ---------------------------------------------------------------- showing

void PopupPanelController::start(std::optional<CopyEvent> event, std::optional<ImageCopyEvent> imageEvent,
                                 PopupPhase phase, double timeout) {
    m_context = PopupTriggerContext::copy;
    m_currentEvent = std::move(event);
    m_currentImageEvent = std::move(imageEvent);
    present(std::move(phase), timeout);
}

void PopupPanelController::show(const CopyEvent& event, std::optional<QUuid> historyItemID) {
    PopupPhase phase = event.isTooLong ? PopupPhase(PopupPhase::TooLong{}) : PopupPhase(PopupPhase::Actions{});
    start(event, std::nullopt, std::move(phase), m_stay.userStay());
    m_model->setHistoryItemID(historyItemID);
}

void PopupPanelController::showArmed(const CopyEvent& event, const TextAction& defaultAction,
                                     std::optional<QUuid> historyItemID) {
    start(event, std::nullopt, PopupPhase::Actions{}, m_stay.userStay() + armedExtraDelay);
    m_armedAction = defaultAction;
    m_model->setArmedActionID(defaultAction.id);
    m_model->setHistoryItemID(historyItemID);
}

void PopupPanelController::showArmedSequence(const CopyEvent& event, const ActionSequence& sequence,
                                             const QList<TextAction>& steps, std::optional<QUuid> historyItemID) {
    start(event, std::nullopt, PopupPhase::Actions{}, m_stay.userStay() + armedExtraDelay);
    PopupModel::SequenceItem item{sequence, steps};
    m_armedSequence = item;
    m_model->setArmedActionID(item.id());
    m_model->setHistoryItemID(historyItemID);
    // The armed sequence always has a row, even when its steps do not fit this copy.
    const auto& listed = m_model->sequences();
    const bool present = std::any_of(listed.begin(), listed.end(),
                                     [&](const PopupModel::SequenceItem& s) { return s.id() == item.id(); });
    if (!present) {
        auto sequences = listed;
        sequences.append(item);
        m_model->setSequences(sequences);
    }
}

void PopupPanelController::showImage(const ImageCopyEvent& event) {
    m_currentEvent.reset();
    m_currentImageEvent = event;
    m_context = PopupTriggerContext::copy;
    m_model->imageThumbnail = thumbnail(event.pngData, kThumbnailPixels);
    m_model->setFolderQuery(QString());
    m_model->lastSaveFolder.reset();
    if (auto path = m_defaults.string(QStringLiteral("lastImageSaveFolder")); path && !path->isEmpty()) {
        const QFileInfo info(*path);
        if (info.exists() && info.isDir()) m_model->lastSaveFolder = PopupModel::SaveFolder{info.fileName(), *path};
    }
    present(PopupPhase::ImageActions{}, m_stay.userStay());
}

void PopupPanelController::showActionInstallOffer(const QString& name) {
    start(std::nullopt, std::nullopt, PopupPhase::ActionInstallOffer{name}, installOfferDelay);
}

void PopupPanelController::showNotice(const QString& message, bool atCorner) {
    start(std::nullopt, std::nullopt, PopupPhase::Failed{message}, failedDismissDelay);
    m_model->setPopupWidth(PopupModel::messageWidth(message));
    if (atCorner) {
        m_cornerAnchored = true;
        replace();
    }
}

void PopupPanelController::fail(const QString& message) {
    m_model->setPopupWidth(PopupModel::messageWidth(message));
    m_model->setPhase(PopupPhase::Failed{message});
    m_cornerAnchored = true;
    replace();
    scheduleTimeout(failedDismissDelay);
}

void PopupPanelController::beginRunning(const QString& title, const QString& engine) {
    m_model->setPhase(PopupPhase::Running{title, engine, QString()});
    scheduleTimeout(runningMaxLifetime);
}

void PopupPanelController::showRunning(const QString& title, const QString& engine, bool atCorner) {
    start(std::nullopt, std::nullopt, PopupPhase::Running{title, engine, QString()}, runningMaxLifetime);
    if (atCorner) {
        m_cornerAnchored = true;
        replace();
    }
}

void PopupPanelController::updatePartial(const QString& text) {
    if (const auto* running = m_model->phase().as<PopupPhase::Running>())
        m_model->setPhase(PopupPhase::Running{running->actionTitle, running->engine, text});
}

void PopupPanelController::showDictation() {
    start(std::nullopt, std::nullopt, PopupPhase::Dictating{QStringLiteral("Preparing…"), std::nullopt, QString()},
          dictatingMaxLifetime);
}

void PopupPanelController::updateDictationLabel(const std::optional<QString>& label) {
    if (const auto* d = m_model->phase().as<PopupPhase::Dictating>())
        m_model->setPhase(PopupPhase::Dictating{label, d->note, d->partial});
}

void PopupPanelController::updateDictationNote(const std::optional<QString>& note) {
    if (const auto* d = m_model->phase().as<PopupPhase::Dictating>())
        m_model->setPhase(PopupPhase::Dictating{d->label, note, d->partial});
}

void PopupPanelController::updateDictationPartial(const QString& partial) {
    if (const auto* d = m_model->phase().as<PopupPhase::Dictating>())
        m_model->setPhase(PopupPhase::Dictating{d->label, d->note, partial});
}

void PopupPanelController::showDictationSave(const DictationTranscript& transcript, const std::optional<QString>& note) {
    if (isVisible()) {
        m_model->setPhase(PopupPhase::DictationSave{transcript, note});
        scheduleTimeout(dictationSaveDelay);
        return;
    }
    start(std::nullopt, std::nullopt, PopupPhase::DictationSave{transcript, note}, dictationSaveDelay);
}

void PopupPanelController::showSaved(const QString& folderName, const QString& path) {
    resignKeyboard();
    m_model->setPhase(PopupPhase::Saved{folderName, path});
    m_cornerAnchored = true;
    replace();
    scheduleTimeout(savedDismissDelay);
}

void PopupPanelController::present(PopupPhase phase, double timeout) {
    answerPendingLanguage(std::nullopt);

    if (PopupPhase::Kind(phase.kind()) == PopupPhase::tooLong) PopupCatalogueRows::clear(*m_model);
    else m_catalogueRows.fill(*m_model, m_currentEvent);

    m_armedAction.reset();
    m_armedSequence.reset();
    m_model->setArmedActionID(std::nullopt);
    m_model->setHistoryItemID(std::nullopt);

    m_model->setPhase(std::move(phase));
    m_model->setExpandedActionID(std::nullopt);
    m_model->setSelectedRowID(std::nullopt);
    m_model->setResultExpanded(false);
    m_model->setPopupWidth(minPopupWidth);

    setUserResizable(false);
    resignKeyboard();

    m_cornerAnchored = false;
    m_frame.anchorAtPointer();
    m_dismissing = false;
    m_frame.showFadingIn(m_cornerAnchored);

    m_clicks.install();
    scheduleTimeout(timeout);
}

void PopupPanelController::dismiss() {
    m_stay.stop();
    m_clicks.remove();
    resignKeyboard();
    answerPendingLanguage(std::nullopt);
    clearArmed();
    // A popup already fading out counts as dismissed: it is reported once.
    if (!m_window.panel->isVisible() || m_dismissing) return;
    m_dismissing = true;
    popupLog().info(QStringLiteral("Popup dismissed"));
    m_currentEvent.reset();
    m_currentImageEvent.reset();
    Q_EMIT dismissed();
    m_frame.fadeOut([this] { m_model->imageThumbnail.reset(); });
}

void PopupPanelController::replace() { m_frame.replace(m_cornerAnchored); }

void PopupPanelController::clearArmed() {
    m_armedAction.reset();
    m_armedSequence.reset();
    m_model->setArmedActionID(std::nullopt);
}

void PopupPanelController::answerPendingLanguage(std::optional<QString> answer) {
    if (!m_languageContinuation) return;
    auto continuation = std::move(m_languageContinuation);
    m_languageContinuation = nullptr;
    continuation(std::move(answer));
}

void PopupPanelController::resignKeyboard() {
    m_window.panel->setAllowsKeyboardInput(false);
    if (m_window.panel->isKey()) m_window.panel->resignKey();
}

// ---------------------------------------------------------------- commands

void PopupPanelController::invoke(const ActionInvocation& invocation) {
    if (!m_currentEvent) return;
    clearArmed();
    m_stay.stop();
    const CopyEvent event = *m_currentEvent;
    Q_EMIT invokeRequested(invocation, event);
}

void PopupPanelController::invokeSequence(const PopupModel::SequenceItem& item, bool autoTriggered) {
    if (!m_currentEvent) return;
    clearArmed();
    m_stay.stop();
    const CopyEvent event = *m_currentEvent;
    Q_EMIT sequenceInvokeRequested(item, event, autoTriggered);
}

void PopupPanelController::removeFromHistory(const QUuid& id) {
    Q_EMIT removeFromHistoryRequested(id);
    m_model->setHistoryItemID(std::nullopt);
    m_model->setResultExpanded(false);
    PopupPhase::Done done;
    done.engine = QStringLiteral("Quillory");
    done.label = QStringLiteral("Removed from History");
    m_model->setPhase(done);
    m_cornerAnchored = true;
    replace();
    scheduleTimeout(doneDismissDelay);
}

void PopupPanelController::enterFolderInput() {
    m_stay.stop();
    m_window.panel->setAllowsKeyboardInput(true);
    m_model->setPhase(PopupPhase::FolderInput{});
    m_window.panel->makeKey();
}

void PopupPanelController::enterPromptInput() {
    if (!m_currentEvent) return;
    m_stay.stop();
    clearArmed();
    m_model->setPromptQuery(QString());
    m_window.panel->setAllowsKeyboardInput(true);
    m_model->setPhase(PopupPhase::PromptInput{});
    m_window.panel->makeKey();
}

void PopupPanelController::runPrompt(const QString& text) {
    // A blank prompt closes the prompt field like its cancel control, so the popup never
    // sits keyed and without a stay time. Line breaks count as blank too: the run would trim
    // them away and have nothing to run.
    if (TextUtil::trimmedWhitespaceAndNewlines(text).isEmpty()) {
        dismiss();
        return;
    }
    if (!m_currentEvent) return;
    resignKeyboard();
    m_stay.stop();
    const CopyEvent event = *m_currentEvent;
    Q_EMIT promptRunRequested(text, event);
}

void PopupPanelController::chainFromCurrentResult() {
    const auto* done = m_model->phase().as<PopupPhase::Done>();
    if (!done || !done->resultText || !done->chainSource) return;
    const QString text = *done->resultText;
    const ImageSource source = *done->chainSource;

    CopyEvent event;
    event.text = text;
    event.changeCount = m_env.changeCount();
    event.timestamp = m_clock.now();
    // Counted only as far as the limit: a copy can be megabytes long.
    event.isTooLong = TextUtil::prefixCharacters(text, CopyEvent::kTooLongCharacters).size() < text.size();
    event.hasRichText = false;

    m_context = PopupTriggerContext::chain;
    m_currentImageEvent.reset();
    m_currentEvent = event;
    present(PopupPhase::Actions{}, chainActionsDelay);
    m_model->setActions(m_catalogueRows.chainActions(source, m_currentEvent));
}

void PopupPanelController::restoreOriginal(const QString& text) {
    m_env.writeOwnText(text);
    m_model->setResultExpanded(false);
    PopupPhase::Done done;
    done.engine = QStringLiteral("Quillory");
    done.label = QStringLiteral("Original copy restored");
    m_model->setPhase(done);
    m_cornerAnchored = true;
    replace();
    scheduleTimeout(doneDismissDelay);
}

void PopupPanelController::showLanguageChoice(const QStringList& languages,
                                              std::function<void(std::optional<QString>)> onChoice) {
    m_context = PopupTriggerContext::copy;
    m_currentEvent.reset();
    m_currentImageEvent.reset();
    present(PopupPhase::LanguageChoice{languages}, languageChoiceDelay);
    m_languageContinuation = std::move(onChoice);
}

void PopupPanelController::languageChosen(const QString& language) {
    m_stay.stop();
    answerPendingLanguage(language);
}

void PopupPanelController::resultExpansionChanged(bool expanded) {
    if (expanded) m_stay.stop();
    else scheduleTimeout(resultPreviewDelay);
    setUserResizable(expanded);
}

// ---------------------------------------------------------------- timing

void PopupPanelController::scheduleTimeout(double seconds) { m_stay.schedule(seconds); }

void PopupPanelController::handleTimeout() {
    if (m_model->resultExpanded()) return;
    const PopupPhase& phase = m_model->phase();
    if (m_armedAction && phase.is(PopupPhase::actions)) {
        ActionInvocation invocation{*m_armedAction};
        invocation.autoTriggered = true;
        clearArmed();
        invoke(invocation);
        return;
    }
    if (m_armedSequence && phase.is(PopupPhase::actions)) {
        const PopupModel::SequenceItem item = *m_armedSequence;
        clearArmed();
        invokeSequence(item, true);
        return;
    }
    if (phase.is(PopupPhase::running)) {
        Q_EMIT cancelRequested();
        fail(QStringLiteral("Timed out — the engine took too long"));
        return;
    }
    if (phase.is(PopupPhase::dictating)) {
        Q_EMIT m_model->dictationStopRequested();
        return;
    }
    dismiss();
}

void PopupPanelController::hoverChanged(bool inside) {
    m_stay.hoverChanged(m_model->phase(), inside, m_context == PopupTriggerContext::chain, m_model->resultExpanded());
}

// ---------------------------------------------------------------- placement and size

QRectF PopupPanelController::clampedFrame(const QSizeF& size) const { return m_frame.clampedFrame(size, m_cornerAnchored); }

void PopupPanelController::contentSizeChanged(const QSizeF& size) {
    m_frame.contentSizeChanged(size, m_cornerAnchored, m_model->resultExpanded());
}

void PopupPanelController::setUserResizable(bool on) { m_frame.setUserResizable(on); }

void PopupPanelController::panelDidResize() {
    if (!m_built) return;
    const std::optional<double> width = m_frame.panelDidResize();
    if (width && m_model->popupWidth() != *width) m_model->setPopupWidth(*width);
}

// ---------------------------------------------------------------- outside clicks

void PopupPanelController::handleOutsideClick() {
    if (m_env.hasModalWindow()) return;
    const PopupPhase& phase = m_model->phase();
    if (phase.is(PopupPhase::running) || phase.is(PopupPhase::dictating)) return;
    if (m_window.panel->isVisible() && !m_dismissing) popupLog().info(QStringLiteral("Popup dismissed by a click outside it"));
    dismiss();
}

// ---------------------------------------------------------------- keyboard rows

void PopupPanelController::movePopupSelection(int step) {
    // The prompt row is always listed, so there is a row to move to.
    m_stay.stop();
    m_keyboardRows.move(step);
}

bool PopupPanelController::activatePopupSelection() {
    const std::optional<PopupKeyboardRows::Row> selected = m_keyboardRows.selected();
    if (!selected) return false;
    const PopupKeyboardRows::Row row = *selected;
    m_stay.stop();
    if (!row.action) {
        if (row.sequence) invokeSequence(*row.sequence, false);
        else if (row.isPrompt) enterPromptInput();
        else if (row.isRemove) {
            if (auto id = m_model->historyItemID()) removeFromHistory(*id);
        }
        return true;
    }
    const TextAction& action = *row.action;
    if (!action.languages || row.language) {
        ActionInvocation invocation{action};
        invocation.language = row.language;
        invoke(invocation);
        return true;
    }
    m_keyboardRows.toggleLanguages(action);
    return true;
}
