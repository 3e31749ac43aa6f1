#include "App/DictationDeliveryRoad.h"

#include "Actions/ActionExecutor.h"
#include "Actions/ActionCatalogue.h"
#include "Actions/RunRecord.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/PasteInterceptor.h"
#include "Dictation/DictationSegments.h"
#include "Dictation/TranscriptBuilder.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"

using DictationAutomation::Step;
using DictationAutomationRunner::Delivery;
using DictationAutomationRunner::Outcome;

namespace {

const QString kStepsEngine = QStringLiteral("Quillory");
// A paste whose keys could not be posted did not happen.
const QString kPasteNotPosted =
    QStringLiteral("Pasting needs the X server’s XTEST and RECORD extensions — the text is on the clipboard, paste it yourself");
constexpr double kPasteWaitStep = 0.025;
constexpr int kPasteWaitSteps = 40;

// Effects that answer at once still hand the runner a task.
QCoro::Task<bool> ready(bool value) { co_return value; }
QCoro::Task<std::optional<QString>> readyText(std::optional<QString> value) { co_return value; }

QString stepName(const Step& step, int index, const QList<TextAction>& actions) {
    if (step.kind == Step::Kind::action && !HeadlessActionRun::resolve(step.actionID, actions))
        return QStringLiteral("Step ") + QString::number(index + 1);
    return DictationAutomation::stepLabel(step, actions);
}

QString appName(const std::optional<RunningApp>& app, const QString& fallback) {
    return app && !app->name.isEmpty() ? app->name : fallback;
}

QString describe(const DictationSegments::Outcome& outcome) {
    using K = DictationSegments::Outcome::Kind;
    switch (outcome.kind) {
    case K::pasted: return QStringLiteral("pasted into ") + outcome.detail;
    case K::heldBack: return QStringLiteral("copied, ") + outcome.detail + QStringLiteral(" not frontmost");
    case K::failed: return QStringLiteral("failed: ") + outcome.detail;
    case K::copied: return QStringLiteral("copied");
    case K::needsAccessibility: return QStringLiteral("copied, pasting needs XTEST and RECORD");
    }
    return {};
}

}  // namespace

DictationDeliveryRoad::DictationDeliveryRoad(PopupPanelController& popup, PasteInterceptor& interceptor,
                                             ClipboardHistoryStore& history, const ActionCatalogue& catalogue,
                                             ActionExecutor& executor,
                                             Pasteboard& pasteboard, Workspace& workspace, UserDefaults& defaults,
                                             Clock& clock)
    : m_popup(popup),
      m_interceptor(interceptor),
      m_historyStore(history),
      m_catalogue(catalogue),
      m_executor(executor),
      m_pasteboard(pasteboard),
      m_workspace(workspace),
      m_defaults(defaults),
      m_clock(clock) {}

void DictationDeliveryRoad::resetDictationSegmentSession(const std::optional<RunningApp>& pinning) {
    m_dictationSegmentTarget = pinning;
    m_dictationDidSegment = false;
    m_dictationSegmentsDelivered = 0;
    m_dictationSessionClipID.reset();
    m_dictationSessionText.clear();
    m_tailInFlight.reset();
    m_dictationAutomationChangeCount = m_pasteboard.changeCount();
}

void DictationDeliveryRoad::cancelDictationAutomation() {
    // What was said stays in the session's clip, whatever of its delivery is cancelled.
    if (m_dictationTail && m_dictationDidSegment && !m_dictationTail->text.isEmpty())
        recordDictationSessionText(m_dictationTail->text);
    else if (m_tailInFlight)
        recordDictationSessionText(*m_tailInFlight);
    m_tailInFlight.reset();
    m_dictationAutomationTask.cancel();
    m_pendingDictationSegments.clear();
    m_dictationTail.reset();
    m_dictationSegmentTask.cancel();
}

void DictationDeliveryRoad::showDictationResult(const PopupPhase::Done& done) {
    m_popup.model().setResultExpanded(false);
    m_popup.model().setPhase(PopupPhase{done});
    m_popup.anchorToCorner();
    PopupPanel& panel = m_popup.panel();
    panel.setFrame(m_popup.clampedFrame(panel.frame().size()));
    m_popup.scheduleTimeout(done.resultText ? 5 : 1.4);
}

std::optional<RunningApp> DictationDeliveryRoad::liveDictationTarget(const std::optional<RunningApp>& app) {
    if (!app || m_workspace.isTerminated(*app)) return std::nullopt;
    return app;
}

void DictationDeliveryRoad::runDictationAutomation(const QList<Step>& steps, const DictationTranscript& transcript) {
    const QList<TextAction> actions = m_catalogue.all();
    const QString description = DictationAutomation::sequenceDescription(steps, actions);
    m_logger.info(QStringLiteral("Dictation automation: ") + description);
    if (m_popup.isVisible())
        m_popup.beginRunning(description, kStepsEngine);
    else
        m_popup.showRunning(description, kStepsEngine, false);
    m_dictationAutomationChangeCount = m_pasteboard.changeCount();
    const CancellationToken token = m_dictationAutomationTask.start();
    runDictationSteps(QPointer<DictationDeliveryRoad>(this), steps, transcript, actions, description, token);
}

QCoro::Task<> DictationDeliveryRoad::runDictationSteps(QPointer<DictationDeliveryRoad> self, QList<Step> steps,
                                                DictationTranscript transcript, QList<TextAction> actions,
                                                QString description, CancellationToken token) {
    const int count = int(steps.size());
    DictationAutomationRunner::Effects effects{
        .copy = [self](Delivery d) { return ready(self && self->writeDictationResult(d)); },
        .paste = [self, token](Delivery d) { return pasteDictationResult(self, std::move(d), token); },
        .transform =
            [self, token](TextAction action, QString text) {
                if (!self) return readyText(std::nullopt);
                return self->m_executor.transformText(std::move(text), std::move(action), std::nullopt,
                                                      HeadlessActionRun::Caller::inApp, token);
            },
        .isCancelled = [self, token] { return !self || token.isCancelled(); },
        .onStepBegin =
            [self, description, actions, count](int index, const Step& step) {
                if (!self) return;
                self->m_popup.beginRunning(description, kStepsEngine);
                self->m_popup.updatePartial(
                    QStringLiteral("%1/%2 — %3").arg(index + 1).arg(count).arg(stepName(step, index, actions)));
            },
    };
    auto running = DictationAutomationRunner::run(transcript.text, steps, actions, std::move(effects));
    const Outcome outcome = co_await running;
    if (!self) co_return;
    if (token.isCancelled()) {
        // The popup's running stay ran out: offer the transcript instead of losing it.
        if (self->m_popup.model().phase().is(PopupPhase::failed) && self->m_popup.isVisible())
            self->m_popup.showDictationSave(transcript,
                                             QStringLiteral("Automation timed out — pick where the transcript goes"));
        co_return;
    }
    self->m_dictationAutomationTask.finished(token);
    self->dictationStepsEnded(outcome, steps, transcript, description);
}

void DictationDeliveryRoad::dictationStepsEnded(const Outcome& outcome, const QList<Step>& steps,
                                         const DictationTranscript& transcript, const QString& description) {
    m_tailInFlight.reset();
    switch (outcome.kind) {
    case Outcome::Kind::finished: {
        const bool pasted = outcome.pasted;
        const bool copied = outcome.delivered;
        RunRecord::stamp(QStringLiteral("Dictation automation %1 (%2 words, %3)")
                             .arg(description)
                             .arg(TranscriptBuilder::wordCount(transcript.text))
                             .arg(pasted ? QStringLiteral("pasted") : copied ? QStringLiteral("copied")
                                                                             : QStringLiteral("not delivered")),
                         m_clock, m_defaults);
        if (!pasted && !copied) {
            DictationTranscript result{outcome.text, {}, transcript.startedAt, transcript.duration};
            m_popup.showDictationSave(result, QStringLiteral("Automation finished, but the sequence doesn’t copy or "
                                                              "paste — pick where the result goes"));
            return;
        }
        PopupPhase::Done done;
        done.engine = kStepsEngine;
        done.pasted = pasted;
        done.resultText = outcome.text;
        if (m_dictationDidSegment) {
            ++m_dictationSegmentsDelivered;
            recordDictationSessionText(outcome.text);
            done.label = DictationSegments::summaryLabel(m_dictationSegmentsDelivered);
        }
        showDictationResult(done);
        return;
    }
    case Outcome::Kind::failed: {
        const QString step = QString::number(outcome.step + 1);
        m_logger.error(QStringLiteral("Dictation automation stopped at step ") + step + QStringLiteral(": ") + outcome.message);
        RunRecord::stamp(QStringLiteral("Dictation automation stopped at step ") + step + QStringLiteral(": ") + outcome.message,
                         m_clock, m_defaults);
        m_popup.showDictationSave(transcript, QStringLiteral("Automation stopped at step %1 of %2: %3")
                                                   .arg(step)
                                                   .arg(steps.size())
                                                   .arg(outcome.message));
        return;
    }
    case Outcome::Kind::cancelled: return;
    }
}

bool DictationDeliveryRoad::writeDictationResult(const Delivery& delivery) {
    Pasteboard& pasteboard = m_pasteboard;
    if (!ClipboardWriter::write(delivery.text, m_dictationAutomationChangeCount, pasteboard)) return false;
    m_dictationAutomationChangeCount = pasteboard.changeCount();
    // A segmented dictation keeps its one clip through recordDictationSessionText.
    if (m_dictationDidSegment) return true;
    m_historyStore.recordText(delivery.text, std::nullopt, delivery.source, ClipItem::ownBundleID(), m_clock.now());
    return true;
}

QCoro::Task<std::optional<QString>> DictationDeliveryRoad::pasteDictationResult(QPointer<DictationDeliveryRoad> self,
                                                                         Delivery delivery, CancellationToken token) {
    if (!self) co_return QStringLiteral("Cancelled");
    if (!self->m_interceptor.isTrusted()) {
        const bool written = self->writeDictationResult(delivery);
        co_return QStringLiteral("Pasting needs the X server’s XTEST and RECORD extensions") +
            (written ? QStringLiteral(" — the text is on the clipboard, paste it yourself") : QString());
    }
    const std::optional<RunningApp> target = self->liveDictationTarget(self->m_dictationPasteTarget);
    if (!target) {
        const bool written = self->writeDictationResult(delivery);
        co_return QStringLiteral("Couldn’t tell which app to paste into") +
            (written ? QStringLiteral(" — the text is on the clipboard") : QString());
    }
    if (!self->writeDictationResult(delivery))
        co_return QStringLiteral("The clipboard changed during the run — stopped before overwriting it");

    const auto inFront = [&self, &target] {
        const auto front = self->m_workspace.frontmostApplication();
        return front && Workspace::sameProcess(*front, *target);
    };
    if (!inFront()) {
        self->m_workspace.activate(*target);
        Clock& clock = self->m_clock;
        for (int i = 0; i < kPasteWaitSteps; ++i) {
            auto waiting = clock.sleep(kPasteWaitStep, &token);
            co_await waiting;
            if (!self || token.isCancelled()) co_return QStringLiteral("Cancelled");
            if (inFront()) break;
        }
        if (!inFront())
            co_return appName(target, QStringLiteral("The target app")) +
                QStringLiteral(" didn’t come forward — the text is on the clipboard");
    }
    if (!self->m_interceptor.synthesizePaste()) co_return kPasteNotPosted;
    co_return std::nullopt;
}

// --- Segments

void DictationDeliveryRoad::dictationSegmentClosed(const DictationTranscript& segment) {
    if (segment.text.isEmpty()) return;
    m_dictationDidSegment = true;
    recordDictationSessionText(segment.text);
    m_pendingDictationSegments.append(segment);
    startDictationSegmentDrain();
}

void DictationDeliveryRoad::recordDictationSessionText(const QString& text) {
    m_dictationSessionText = TranscriptBuilder::joined(m_dictationSessionText, text);
    const QDateTime now = m_clock.now();
    const QString source = QStringLiteral("Dictation");
    m_dictationSessionClipID =
        m_dictationSessionClipID
            ? m_historyStore.updateGenerated(*m_dictationSessionClipID, m_dictationSessionText, source, now)
            : m_historyStore.recordText(m_dictationSessionText, std::nullopt, source, ClipItem::ownBundleID(), now);
}

void DictationDeliveryRoad::startDictationSegmentDrain() {
    if (m_dictationSegmentTask.isRunning()) return;
    drainDictationSegments(QPointer<DictationDeliveryRoad>(this), m_dictationSegmentTask.start());
}

QCoro::Task<> DictationDeliveryRoad::drainDictationSegments(QPointer<DictationDeliveryRoad> self, CancellationToken token) {
    while (self && !token.isCancelled() && !self->m_pendingDictationSegments.isEmpty()) {
        DictationTranscript next = self->m_pendingDictationSegments.takeFirst();
        auto delivering = deliverDictationSegment(self, std::move(next), token);
        co_await delivering;
    }
    if (!self || token.isCancelled()) co_return;
    self->m_dictationSegmentTask.finished(token);
    // The tail waited for every segment before it.
    if (std::optional<DictationTranscript> tail = std::exchange(self->m_dictationTail, std::nullopt))
        self->finishSegmentTail(*tail);
}

QCoro::Task<> DictationDeliveryRoad::deliverDictationSegment(QPointer<DictationDeliveryRoad> self, DictationTranscript segment,
                                                      CancellationToken token) {
    const QList<Step> steps = DictationAutomation::activeSteps(DictationAutomation::steps(self->m_defaults));
    const std::optional<RunningApp> target = self->liveDictationTarget(self->m_dictationSegmentTarget);
    const bool hasPaste = steps.contains(Step::paste());
    const bool trusted = self->m_interceptor.isTrusted();
    const auto front = self->m_workspace.frontmostApplication();
    const bool canPaste = trusted && DictationSegments::mayPaste(target ? target->bundleID : std::nullopt,
                                                                 front ? front->bundleID : std::nullopt);
    const QList<Step> delivery = DictationSegments::deliverySteps(steps, canPaste);
    if (delivery.isEmpty()) co_return;
    ++self->m_dictationSegmentsDelivered;
    self->m_dictationAutomationChangeCount = self->m_pasteboard.changeCount();

    auto notPosted = std::make_shared<bool>(false);
    DictationAutomationRunner::Effects effects{
        .copy = [self](Delivery d) { return ready(self && self->writeDictationSegment(d.text)); },
        .paste =
            [self, target, notPosted](Delivery d) {
                return readyText(self ? self->pasteDictationSegment(d, target, notPosted.get())
                                      : std::optional<QString>(QStringLiteral("Cancelled")));
            },
        .transform = [](TextAction, QString) { return readyText(std::nullopt); },
        .isCancelled = [self, token] { return !self || token.isCancelled(); },
        .onStepBegin = {},
    };
    auto running = DictationAutomationRunner::run(segment.text, delivery, {}, std::move(effects));
    const Outcome outcome = co_await running;
    if (!self || outcome.kind == Outcome::Kind::cancelled) co_return;

    using SegmentOutcome = DictationSegments::Outcome;
    const QString app = appName(target, QStringLiteral("the app you started in"));
    SegmentOutcome result;
    if (outcome.kind == Outcome::Kind::failed && *notPosted)
        result = {SegmentOutcome::Kind::needsAccessibility, {}};
    else if (outcome.kind == Outcome::Kind::failed)
        result = {SegmentOutcome::Kind::failed, outcome.message};
    else if (outcome.pasted)
        result = {SegmentOutcome::Kind::pasted, app};
    else if (!hasPaste || canPaste)
        result = {SegmentOutcome::Kind::copied, {}};
    else if (trusted)
        result = {SegmentOutcome::Kind::heldBack, app};
    else
        result = {SegmentOutcome::Kind::needsAccessibility, {}};
    self->m_logger.info(QStringLiteral("Dictation segment %1 delivered (%2 words): %3")
                            .arg(self->m_dictationSegmentsDelivered)
                            .arg(TranscriptBuilder::wordCount(segment.text))
                            .arg(describe(result)));
    self->m_popup.updateDictationNote(DictationSegments::note(self->m_dictationSegmentsDelivered, result));
}

bool DictationDeliveryRoad::writeDictationSegment(const QString& text) {
    Pasteboard& pasteboard = m_pasteboard;
    if (!ClipboardWriter::write(text, m_dictationAutomationChangeCount, pasteboard)) return false;
    m_dictationAutomationChangeCount = pasteboard.changeCount();
    return true;
}

std::optional<QString> DictationDeliveryRoad::pasteDictationSegment(const Delivery& delivery,
                                                             const std::optional<RunningApp>& target, bool* notPosted) {
    const std::optional<RunningApp> live = liveDictationTarget(target);
    const auto front = m_workspace.frontmostApplication();
    if (live && front && Workspace::sameProcess(*front, *live)) {
        if (!writeDictationSegment(delivery.text))
            return QStringLiteral("The clipboard changed — stopped before overwriting it");
        if (!m_interceptor.synthesizePaste()) {
            if (notPosted) *notPosted = true;
            return kPasteNotPosted;
        }
        return std::nullopt;
    }
    // Segments never pull the program forward: the user may be working elsewhere by now.
    const bool written = writeDictationSegment(delivery.text);
    return appName(live, QStringLiteral("The app you started in")) + QStringLiteral(" wasn’t frontmost") +
           (written ? QStringLiteral(" — the text is on the clipboard") : QString());
}

void DictationDeliveryRoad::finishSegmentedDictation(const DictationTranscript& tail) {
    if (m_dictationSegmentTask.isRunning()) {
        m_dictationTail = tail;
        return;
    }
    finishSegmentTail(tail);
}

void DictationDeliveryRoad::finishSegmentTail(const DictationTranscript& tail) {
    if (!tail.text.isEmpty()) {
        const UserDefaults& defaults = m_defaults;
        const bool on = defaults.boolean(DictationSegments::kAutomationKey);
        const QList<Step> steps = on ? DictationAutomation::activeSteps(DictationAutomation::steps(defaults)) : QList<Step>();
        if (on && !steps.isEmpty()) {
            m_dictationPasteTarget = m_dictationSegmentTarget;
            if (m_dictationDidSegment) m_tailInFlight = tail.text;
            runDictationAutomation(steps, tail);
        } else {
            m_popup.showDictationSave(tail, std::nullopt);
        }
        return;
    }
    RunRecord::stamp(QStringLiteral("Dictation delivered %1 segment(s)").arg(m_dictationSegmentsDelivered), m_clock, m_defaults);
    PopupPhase::Done done;
    done.engine = kDictationEngineName;
    done.label = DictationSegments::summaryLabel(m_dictationSegmentsDelivered);
    showDictationResult(done);
}
