#include "Popup/PopupPanelController.h"

#include <stdexcept>

#include "Popup/PopupView.h"

#include "Actions/BuiltInActionGuide.h"
#include "Base/Clock.h"
#include "Base/TextUtil.h"
#include "Base/Required.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"
#include "Popup/KeylessPanel.h"
#include "Popup/PopupTiming.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QBuffer>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {
// A built-in action's row shows the guide's subtitle, and its summary as the tooltip.
std::optional<PopupRowGuide> builtInGuide(const QString& actionID) {
    const auto entry = BuiltInActionGuide::entry(actionID);
    if (!entry) return std::nullopt;
    return PopupRowGuide{entry->subtitle, entry->summary};
}
}  // namespace

namespace {

constexpr double kFallbackWidth = 280;
constexpr double kFallbackHeight = 120;
constexpr double kFadeStep = 1.0 / 60;
constexpr int kThumbnailPixels = 128;
const QString kPromptRowID = QStringLiteral("adhoc-prompt-row");
const QString kRemoveRowID = QStringLiteral("remove-from-history");
const QString kLanguageSeparator = QStringLiteral("::");

const Logger& popupLog() {
    static const Logger log(QStringLiteral("popup"));
    return log;
}

QRectF qtPrimaryGeometry() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry();
    return {};
}

QList<PopupPlacement::Screen> qtScreens() {
    QList<PopupPlacement::Screen> screens;
    const QRectF primary = qtPrimaryGeometry();
    QList<QScreen*> all = QGuiApplication::screens();
    // The primary screen is the main one and comes first.
    std::stable_partition(all.begin(), all.end(),
                          [](QScreen* s) { return s == QGuiApplication::primaryScreen(); });
    for (QScreen* s : all)
        screens.append({PopupPlacement::toggledYAxis(QRectF(s->geometry()), primary),
                        PopupPlacement::toggledYAxis(QRectF(s->availableGeometry()), primary)});
    return screens;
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

bool appliesToAny(const QList<TextAction>& steps, const std::optional<CopyEvent>& event) {
    return std::any_of(steps.begin(), steps.end(), [&](const TextAction& a) { return a.applies(event); });
}

}  // namespace

struct PopupPanelController::NavRow {
    QString id;
    std::optional<TextAction> action;
    std::optional<QString> language;
    bool isRemove = false;
    bool isPrompt = false;
    std::optional<PopupModel::SequenceItem> sequence;
};

PopupPanelController::PopupPanelController(Environment environment, QObject* parent)
    : QObject(parent),
      m_clock(required(environment.clock, "clock")),
      m_defaults(required(environment.defaults, "defaults")),
      m_env(std::move(environment)),
      m_model(std::make_unique<PopupModel>()) {
    if (m_env.panel) {
        m_panel = std::move(m_env.panel);
    } else {
        required(m_env.compositor.get(), "compositor");
        PopupViewOptions options{.clock = &m_clock, .guide = builtInGuide, .openURL = m_env.openURL};
        options.compositor = m_env.compositor;
        options.promptKeyWorks = m_env.popupKeysWork;
        auto keyless = std::make_unique<KeylessPanel>(new PopupView(*m_model, std::move(options)));
        if (!m_env.panelWindow) m_env.panelWindow = keyless->widget();
        m_panel = std::move(keyless);
    }
    if (!m_env.actionCatalogue) throw std::invalid_argument("the popup needs the action catalogue");
    if (!m_env.pointerLocation)
        m_env.pointerLocation = [] { return PopupPlacement::toggledYAxis(QPointF(QCursor::pos()), qtPrimaryGeometry()); };
    if (!m_env.screens) m_env.screens = qtScreens;
    if (!m_env.hasModalWindow)
        m_env.hasModalWindow = [] { return qobject_cast<QApplication*>(qApp) && QApplication::activeModalWidget(); };

    // The panel starts small and hidden.
    m_panel->setFrame(QRectF(0, 0, kFallbackWidth, kFallbackHeight));
    m_panel->setAlpha(0);

    QPointer<PopupPanelController> self(this);
    PopupModel& m = *m_model;
    m.onInvoke = [self](const ActionInvocation& inv) { if (self) self->invoke(inv); };
    m.onInvokeSequence = [self](const PopupModel::SequenceItem& item) { if (self) self->invokeSequence(item, false); };
    m.onRemoveFromHistory = [self](const QUuid& id) { if (self) self->removeFromHistory(id); };
    m.onCancel = [self] { if (self) self->dismiss(); };
    m.onImageSaveRequested = [self] { if (self) self->enterFolderInput(); };
    m.onEnterPrompt = [self] { if (self) self->enterPromptInput(); };
    m.onRunPrompt = [self](const QString& text) { if (self) self->runPrompt(text); };
    m.onLanguageChosen = [self](const QString& language) { if (self) self->languageChosen(language); };
    m.onHoverChange = [self](bool inside) { if (self) self->hoverChanged(inside); };
    m.onSizeChange = [self](const QSizeF& size) { if (self) self->contentSizeChanged(size); };
    m.onResultExpansionChanged = [self](bool expanded) { if (self) self->resultExpansionChanged(expanded); };
    m.onChainFromResult = [self] { if (self) self->chainFromCurrentResult(); };
    m.onRestoreOriginal = [self](const QString& text) { if (self) self->restoreOriginal(text); };
    m_panel->onResize = [self] { if (self) self->panelDidResize(); };
}

PopupPanelController::~PopupPanelController() {
    removeClickMonitor();
    if (m_panel) m_panel->onResize = nullptr;
}

double PopupPanelController::userStay() const {
    return PopupTiming::current(m_defaults);
}

bool PopupPanelController::hasTimeout() const { return m_timeoutTimer && m_timeoutTimer->isActive(); }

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
    start(event, std::nullopt, std::move(phase), userStay());
    m_model->setHistoryItemID(historyItemID);
}

void PopupPanelController::showArmed(const CopyEvent& event, const TextAction& defaultAction,
                                     std::optional<QUuid> historyItemID) {
    start(event, std::nullopt, PopupPhase::Actions{}, userStay() + armedExtraDelay);
    m_armedAction = defaultAction;
    m_model->setArmedActionID(defaultAction.id);
    m_model->setHistoryItemID(historyItemID);
}

void PopupPanelController::showArmedSequence(const CopyEvent& event, const ActionSequence& sequence,
                                             const QList<TextAction>& steps, std::optional<QUuid> historyItemID) {
    start(event, std::nullopt, PopupPhase::Actions{}, userStay() + armedExtraDelay);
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
    present(PopupPhase::ImageActions{}, userStay());
}

void PopupPanelController::showActionInstallOffer(const QString& name) {
    start(std::nullopt, std::nullopt, PopupPhase::ActionInstallOffer{name}, installOfferDelay);
}

void PopupPanelController::showNotice(const QString& message, bool atCorner) {
    start(std::nullopt, std::nullopt, PopupPhase::Failed{message}, failedDismissDelay);
    m_model->setPopupWidth(PopupModel::messageWidth(message));
    if (atCorner) {
        cornerAnchored = true;
        replace();
    }
}

void PopupPanelController::fail(const QString& message) {
    m_model->setPopupWidth(PopupModel::messageWidth(message));
    m_model->setPhase(PopupPhase::Failed{message});
    cornerAnchored = true;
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
        cornerAnchored = true;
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
    cornerAnchored = true;
    replace();
    scheduleTimeout(savedDismissDelay);
}

void PopupPanelController::present(PopupPhase phase, double timeout) {
    answerPendingLanguage(std::nullopt);

    const QList<TextAction> catalogue = m_env.actionCatalogue();
    QList<TextAction> actions;
    QList<TextAction> imageChain;
    for (const TextAction& action : catalogue) {
        if (action.imageSource) imageChain.append(action);
        else if (action.applies(m_currentEvent)) actions.append(action);
    }
    QList<PopupModel::SequenceItem> sequences;
    if (m_env.runnableSequences)
        for (const auto& [sequence, steps] : m_env.runnableSequences(catalogue))
            if (appliesToAny(steps, m_currentEvent)) sequences.append({sequence, steps});
    m_model->setActions(actions);
    m_model->setSequences(sequences);
    m_model->setImageChainActions(imageChain);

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

    cornerAnchored = false;
    m_topLeft = PopupPlacement::anchor(m_env.pointerLocation());

    QSizeF size = m_panel->fittingSize();
    if (size.width() < 50 || size.height() < 20) size = QSizeF(kFallbackWidth, kFallbackHeight);
    ++m_fadeGeneration;
    m_panel->setFrame(clampedFrame(size));

    if (!m_panel->isVisible()) m_panel->setAlpha(0);
    m_dismissing = false;
    m_panel->orderFrontWithoutActivating();
    fadeTo(targetAlpha, nullptr);

    installClickMonitor();
    scheduleTimeout(timeout);
}

void PopupPanelController::dismiss() {
    stopTimer();
    removeClickMonitor();
    resignKeyboard();
    answerPendingLanguage(std::nullopt);
    clearArmed();
    // A popup already fading out counts as dismissed: it is reported once.
    if (!m_panel->isVisible() || m_dismissing) return;
    m_dismissing = true;
    m_currentEvent.reset();
    m_currentImageEvent.reset();
    if (onDismissed) onDismissed();
    const int generation = m_fadeGeneration;
    fadeTo(0, [this, generation] {
        // A present after this dismiss keeps the panel in.
        if (m_fadeGeneration != generation) return;
        m_panel->orderOut();
        m_model->imageThumbnail.reset();
    });
}

void PopupPanelController::replace() { m_panel->setFrame(clampedFrame(m_panel->frame().size())); }

void PopupPanelController::stopTimer() { m_timeoutTimer.reset(); }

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
    m_panel->setAllowsKeyboardInput(false);
    if (m_panel->isKey()) m_panel->resignKey();
}

void PopupPanelController::fadeTo(double alpha, std::function<void()> completion) {
    m_fadeTimer.reset();
    const double from = m_panel->alpha();
    const QDateTime began = m_clock.now();
    auto step = [this, from, alpha, began, completion = std::move(completion)] {
        const double elapsed = began.msecsTo(m_clock.now()) / 1000.0;
        const double t = std::clamp(elapsed / fadeDuration, 0.0, 1.0);
        m_panel->setAlpha(from + (alpha - from) * t);
        if (t < 1) return;
        // Ending the fade destroys this closure: keep what is needed first.
        auto done = completion;
        m_fadeTimer.reset();
        if (done) done();
    };
    m_fadeTimer = m_clock.repeating(kFadeStep, step);
}

// ---------------------------------------------------------------- commands

void PopupPanelController::invoke(const ActionInvocation& invocation) {
    if (!m_currentEvent) return;
    clearArmed();
    stopTimer();
    const CopyEvent event = *m_currentEvent;
    if (onInvoke) onInvoke(invocation, event);
}

void PopupPanelController::invokeSequence(const PopupModel::SequenceItem& item, bool autoTriggered) {
    if (!m_currentEvent) return;
    clearArmed();
    stopTimer();
    const CopyEvent event = *m_currentEvent;
    if (onInvokeSequence) onInvokeSequence(item, event, autoTriggered);
}

void PopupPanelController::removeFromHistory(const QUuid& id) {
    if (onRemoveFromHistory) onRemoveFromHistory(id);
    m_model->setHistoryItemID(std::nullopt);
    m_model->setResultExpanded(false);
    PopupPhase::Done done;
    done.engine = QStringLiteral("Quillory");
    done.label = QStringLiteral("Removed from History");
    m_model->setPhase(done);
    cornerAnchored = true;
    replace();
    scheduleTimeout(doneDismissDelay);
}

void PopupPanelController::enterFolderInput() {
    stopTimer();
    m_panel->setAllowsKeyboardInput(true);
    m_model->setPhase(PopupPhase::FolderInput{});
    m_panel->makeKey();
}

void PopupPanelController::enterPromptInput() {
    if (!m_currentEvent) return;
    stopTimer();
    clearArmed();
    m_model->setPromptQuery(QString());
    m_panel->setAllowsKeyboardInput(true);
    m_model->setPhase(PopupPhase::PromptInput{});
    m_panel->makeKey();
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
    stopTimer();
    const CopyEvent event = *m_currentEvent;
    if (onRunPrompt) onRunPrompt(text, event);
}

void PopupPanelController::chainFromCurrentResult() {
    const auto* done = m_model->phase().as<PopupPhase::Done>();
    if (!done || !done->resultText || !done->chainSource) return;
    const QString text = *done->resultText;
    const ImageSource source = *done->chainSource;

    CopyEvent event;
    event.text = text;
    event.changeCount = m_env.changeCount ? m_env.changeCount() : 0;
    event.timestamp = m_clock.now();
    // Counted only as far as the limit: a copy can be megabytes long.
    event.isTooLong = TextUtil::prefixCharacters(text, CopyEvent::kTooLongCharacters).size() < text.size();
    event.hasRichText = false;

    m_context = PopupTriggerContext::chain;
    m_currentImageEvent.reset();
    m_currentEvent = event;
    present(PopupPhase::Actions{}, chainActionsDelay);

    QList<TextAction> actions;
    for (const TextAction& action : m_env.actionCatalogue())
        if ((!action.imageSource || *action.imageSource == source) && action.applies(m_currentEvent))
            actions.append(action);
    m_model->setActions(actions);
}

void PopupPanelController::restoreOriginal(const QString& text) {
    if (m_env.writeOwnText) m_env.writeOwnText(text);
    m_model->setResultExpanded(false);
    PopupPhase::Done done;
    done.engine = QStringLiteral("Quillory");
    done.label = QStringLiteral("Original copy restored");
    m_model->setPhase(done);
    cornerAnchored = true;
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
    stopTimer();
    answerPendingLanguage(language);
}

void PopupPanelController::resultExpansionChanged(bool expanded) {
    if (expanded) stopTimer();
    else scheduleTimeout(resultPreviewDelay);
    setUserResizable(expanded);
}

// ---------------------------------------------------------------- timing

void PopupPanelController::scheduleTimeout(double seconds) {
    QPointer<PopupPanelController> self(this);
    m_timeoutTimer = m_clock.schedule(seconds, [self] {
        if (self) self->handleTimeout();
    });
}

void PopupPanelController::handleTimeout() {
    m_timeoutTimer.reset();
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
        if (onCancelRequested) onCancelRequested();
        fail(QStringLiteral("Timed out — the engine took too long"));
        return;
    }
    if (phase.is(PopupPhase::dictating)) {
        if (m_model->onDictationStop) m_model->onDictationStop();
        return;
    }
    dismiss();
}

void PopupPanelController::hoverChanged(bool inside) {
    const PopupPhase& phase = m_model->phase();
    switch (phase.kind()) {
    case PopupPhase::actions:
    case PopupPhase::imageActions:
    case PopupPhase::tooLong:
        if (inside) stopTimer();
        else scheduleTimeout(m_context == PopupTriggerContext::chain ? chainActionsDelay : userStay());
        break;
    case PopupPhase::languageChoice:
        if (inside) stopTimer();
        else scheduleTimeout(languageChoiceDelay);
        break;
    case PopupPhase::folderInput:
    case PopupPhase::promptInput:
        if (inside) stopTimer();
        break;
    case PopupPhase::running:
    case PopupPhase::dictating:
        break;
    case PopupPhase::done: {
        if (inside) {
            stopTimer();
        } else if (!m_model->resultExpanded()) {
            const auto* done = phase.as<PopupPhase::Done>();
            scheduleTimeout(done->resultURL || done->resultText ? resultPreviewDelay : doneDismissDelay);
        }
        break;
    }
    case PopupPhase::unchanged:
        scheduleTimeout(doneDismissDelay);
        break;
    case PopupPhase::saved:
        scheduleTimeout(savedDismissDelay);
        break;
    case PopupPhase::failed:
        scheduleTimeout(failedDismissDelay);
        break;
    case PopupPhase::actionInstallOffer:
        if (inside) stopTimer();
        else scheduleTimeout(installOfferDelay);
        break;
    case PopupPhase::dictationSave:
        if (inside) stopTimer();
        else scheduleTimeout(dictationSaveDelay);
        break;
    }
}

// ---------------------------------------------------------------- placement and size

QRectF PopupPanelController::clampedFrame(const QSizeF& size) const {
    return PopupPlacement::clampedFrame(size, m_topLeft, cornerAnchored, m_panel->frame(), m_env.screens());
}

void PopupPanelController::contentSizeChanged(const QSizeF& size) {
    if (!m_panel->isVisible() || size.width() <= 1 || size.height() <= 1) return;
    m_panel->setFrame(clampedFrame(size));
    if (m_model->resultExpanded()) {
        const double h = m_panel->frame().height();
        m_panel->setMinimumSize(QSizeF(minPopupWidth, h));
        m_panel->setMaximumSize(QSizeF(maxPopupWidth, h));
    }
}

void PopupPanelController::setUserResizable(bool on) {
    m_panel->setResizable(on);
    if (on) {
        const double h = m_panel->frame().height();
        m_panel->setMinimumSize(QSizeF(minPopupWidth, h));
        m_panel->setMaximumSize(QSizeF(maxPopupWidth, h));
    } else {
        const double largest = std::numeric_limits<double>::max();
        m_panel->setMinimumSize(QSizeF(0, 0));
        m_panel->setMaximumSize(QSizeF(largest, largest));
    }
}

void PopupPanelController::panelDidResize() {
    if (!m_panel->inLiveResize()) return;
    const QRectF frame = m_panel->frame();
    m_topLeft = QPointF(frame.left(), frame.top() + frame.height());
    if (m_model->popupWidth() != frame.width()) m_model->setPopupWidth(frame.width());
}

// ---------------------------------------------------------------- outside clicks

void PopupPanelController::installClickMonitor() {
    // A fresh watch for every popup shown: a click made before it (the one that made this very
    // copy, the third of a triple-click in a terminal) may reach us only now, and is no click
    // outside this popup. The old watch goes once the new one holds, so none is missed between.
    if (m_env.watchOtherAppClicks) {
        QPointer<PopupPanelController> self(this);
        const quint64 watch = ++m_clickWatchNumber;
        std::unique_ptr<Subscription> fresh = m_env.watchOtherAppClicks([self, watch] {
            // Checked on a later turn of the event loop, like every outside click; a click the
            // old watch passed on just before this popup showed is dropped there.
            QMetaObject::invokeMethod(
                qApp, [self, watch] { if (self && self->m_clickWatchNumber == watch) self->handleOutsideClick(); },
                Qt::QueuedConnection);
        });
        m_globalClickMonitor = std::move(fresh);
    }
    if (!m_localClickMonitor && qApp) {
        qApp->installEventFilter(this);
        m_localClickMonitor = true;
    }
}

void PopupPanelController::removeClickMonitor() {
    m_globalClickMonitor.reset();
    ++m_clickWatchNumber;
    if (m_localClickMonitor && qApp) qApp->removeEventFilter(this);
    m_localClickMonitor = false;
}

bool PopupPanelController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return false;
    // A press reaches the window first, then the widget under it: count the window's
    // delivery only, so one click is seen once.
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window) return false;
    QWidget* owner = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) {
            owner = top;
            break;
        }
    const bool ownPanel = owner && owner == m_env.panelWindow;
    const bool filePanel = qobject_cast<QFileDialog*>(owner) != nullptr;
    if (!ownPanel && !filePanel) handleOutsideClick();
    return false;
}

void PopupPanelController::handleOutsideClick() {
    if (m_env.hasModalWindow && m_env.hasModalWindow()) return;
    const PopupPhase& phase = m_model->phase();
    if (phase.is(PopupPhase::running) || phase.is(PopupPhase::dictating)) return;
    if (m_panel->isVisible() && !m_dismissing) popupLog().info(QStringLiteral("Popup dismissed by a click outside it"));
    dismiss();
}

// ---------------------------------------------------------------- keyboard rows

QList<PopupPanelController::NavRow> PopupPanelController::navRows() const {
    QList<NavRow> rows;
    const auto& expanded = m_model->expandedActionID();
    for (const TextAction& action : m_model->actions()) {
        rows.append(NavRow{action.id, action});
        if (action.languages && expanded && *expanded == action.id)
            for (const QString& language : *action.languages)
                rows.append(NavRow{action.id + kLanguageSeparator + language, action, language});
    }
    for (const PopupModel::SequenceItem& item : m_model->sequences()) {
        NavRow row{item.id()};
        row.sequence = item;
        rows.append(row);
    }
    NavRow prompt{kPromptRowID};
    prompt.isPrompt = true;
    rows.append(prompt);
    if (m_model->historyItemID()) {
        NavRow remove{kRemoveRowID};
        remove.isRemove = true;
        rows.append(remove);
    }
    return rows;
}

void PopupPanelController::movePopupSelection(int step) {
    const QList<NavRow> rows = navRows();
    if (rows.isEmpty()) return;
    stopTimer();
    const auto& selected = m_model->selectedRowID();
    qsizetype index = -1;
    if (selected)
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].id == *selected) { index = i; break; }
    qsizetype chosen;
    if (index < 0) chosen = step >= 1 ? 0 : rows.size() - 1;
    else chosen = std::clamp<qsizetype>(index + step, 0, rows.size() - 1);
    m_model->setSelectedRowID(rows[chosen].id);
}

bool PopupPanelController::activatePopupSelection() {
    const auto& selected = m_model->selectedRowID();
    if (!selected) return false;
    const QList<NavRow> rows = navRows();
    auto it = std::find_if(rows.begin(), rows.end(), [&](const NavRow& r) { return r.id == *selected; });
    if (it == rows.end()) return false;
    const NavRow row = *it;
    stopTimer();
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
    if (m_model->expandedActionID() == action.id) {
        m_model->setExpandedActionID(std::nullopt);
    } else {
        m_model->setExpandedActionID(action.id);
        const QString first = action.languages->isEmpty() ? QString() : action.languages->front();
        m_model->setSelectedRowID(action.id + kLanguageSeparator + first);
    }
    return true;
}
