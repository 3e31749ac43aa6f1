#include "Actions/ActionExecutor.h"

#include "Actions/ActionPrompt.h"
#include "Actions/ActionUsage.h"
#include "Actions/EngineLoop.h"
#include "Actions/Contextualized.h"
#include "Actions/LeadEngineDemotion.h"
#include "Actions/LinkCleaner.h"
#include "Actions/OutputAcceptance.h"
#include "Actions/PromptRun.h"
#include "Actions/ResultLink.h"
#include "Actions/RunRecord.h"
#include "Actions/ScriptRunner.h"
#include "Actions/SequenceRunner.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Base/Required.h"
#include "Base/TextUtil.h"

#include <QRegularExpression>
#include <QUrl>

#include <coroutine>
#include <exception>
#include <typeinfo>
#include <vector>

namespace {

using TextUtil::characterCount;
using TextUtil::trimmedWhitespaceAndNewlines;

const QString kEngineNameOwn = QStringLiteral("Quillory");
const QString kEngineNameScript = QStringLiteral("Script");
const QString kClipboardChanged = QStringLiteral("Clipboard changed during generation \u2014 result discarded");



}  // namespace

// One started run: its token from the slot, and who waits for its end.
struct ActionExecutor::Run {
    CancellationToken token;
    std::function<void(const QString&, const QString&)> unexpected;
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
        done = true;
        auto waiting = std::move(waiters);
        waiters.clear();
        for (auto h : waiting) h.resume();
    }
};

ActionExecutor::ActionExecutor(ProviderChain providerChain, Pasteboard& pasteboard, ClipboardHistoryStore& history,
                               Destination::Desktop desktop, const ScriptRunner& scripts, Clock& clock,
                               UserDefaults& defaults, ActionContextSource& contexts, PasteSynthesizer& paste,
                               QObject* parent)
    : QObject(parent),
      m_providerChain(std::move(providerChain)),
      m_pasteboard(pasteboard),
      m_history(history),
      m_desktop(desktop),
      m_scripts(scripts),
      m_clock(clock),
      m_defaults(defaults),
      m_contexts(contexts),
      m_paste(paste),
      m_log(QStringLiteral("executor")),
      m_failures(clock, defaults) {
    required(m_desktop.homeFolder, "home folder");
    required(m_desktop.link, "hard-link call");
}

ActionExecutor::~ActionExecutor() { cancel(); }

// ---------------------------------------------------------------------------------------------
// Starting and stopping

void ActionExecutor::startTask(std::function<QCoro::Task<>(CancellationToken)> body,
                               std::function<void(const QString&, const QString&)> unexpected) {
    auto run = std::make_shared<Run>();
    // Starting cancels the run before.
    run->token = m_slot.start();
    run->unexpected = std::move(unexpected);
    m_current = run;
    // Detached: the task keeps its own frame alive until it ends.
    drive(m_slot, run, body(run->token));
}

QCoro::Task<> ActionExecutor::drive(TaskSlot& slot, std::shared_ptr<Run> run, QCoro::Task<> body) {
    try {
        co_await body;
    } catch (...) {
        // A run never fails outward, but it never ends silently either: the user sees why.
        if (!run->token.isCancelled() && run->unexpected)
            run->unexpected(EngineLoop::describe(std::current_exception()), EngineLoop::loggable(std::current_exception()));
    }
    // A run that was not cancelled still has its executor (which cancels it when it goes).
    if (!run->token.isCancelled()) slot.finished(run->token);
    run->finish();
}

std::function<void(const QString&, const QString&)> ActionExecutor::unexpectedEnd(const QString& title,
                                                                  std::shared_ptr<ExecutorPopup> popup) {
    // Called only while the run is not cancelled, so the executor (which cancels it when it
    // goes) is still there.
    return [this, title, popup](const QString& why, const QString& loggedWhy) {
        m_log.error(QStringLiteral("%1 stopped on an unexpected error: %2").arg(title, loggedWhy));
        recordFailure(QStringLiteral("stopped on an unexpected error (%1)").arg(why), title, livePopup(popup),
                      QStringLiteral("stopped on an unexpected error (%1)").arg(loggedWhy));
    };
}

void ActionExecutor::cancel() {
    m_slot.cancel();
    m_current.reset();
}

bool ActionExecutor::isRunning() const { return m_slot.isRunning(); }

QCoro::Task<> ActionExecutor::waitForCurrentRun() {
    std::shared_ptr<Run> run = m_current;
    if (!run || run->done) co_return;
    // A plain pointer: the local above keeps the run alive, and awaiters stay trivially destructible.
    struct Awaiter {
        Run* run;
        bool await_ready() const noexcept { return run->done; }
        void await_suspend(std::coroutine_handle<> h) const { run->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{run.get()};
}

void ActionExecutor::run(ActionInvocation invocation, CopyEvent event, std::shared_ptr<ExecutorPopup> popup,
                         bool autoPaste) {
    cancel();
    ActionUsage::record(invocation.action.id, m_defaults);
    startTask([this, invocation = std::move(invocation), event = std::move(event), popup = std::move(popup),
               autoPaste](CancellationToken token) {
        return execute(invocation, event, livePopup(popup) ? popup : nullptr, autoPaste, token);
    }, unexpectedEnd(invocation.action.title, popup));
}

void ActionExecutor::runSequence(ActionSequence sequence, QList<TextAction> steps, CopyEvent event,
                                 std::shared_ptr<ExecutorPopup> popup, bool autoTriggered, bool autoPaste) {
    cancel();
    ActionUsage::record(QStringLiteral("sequence-") + sequence.id.toString(QUuid::WithoutBraces).toUpper(), m_defaults);
    startTask([this, sequence = std::move(sequence), steps = std::move(steps), event = std::move(event),
               popup = std::move(popup), autoTriggered, autoPaste](CancellationToken token) {
        return executeSequence(sequence, steps, event, livePopup(popup) ? popup : nullptr, autoTriggered, autoPaste,
                               token);
    }, unexpectedEnd(sequence.name, popup));
}

EngineList ActionExecutor::providers(const TextAction& action) const {
    return LeadEngineDemotion::providers(action, m_providerChain ? m_providerChain() : EngineList{});
}

void ActionExecutor::recordFailure(const QString& message, const QString& title, ExecutorPopup* popup,
                                   const std::optional<QString>& recorded) {
    FailureRecorder::PopupFail show;
    if (popup) show = [popup](const QString& m) { popup->fail(m); };
    m_failures.recordFailure(message, title, show, recorded);
}

// ---------------------------------------------------------------------------------------------
// Dispatch

QCoro::Task<> ActionExecutor::execute(ActionInvocation invocation, CopyEvent event, std::shared_ptr<ExecutorPopup> popup,
                                      bool autoPaste, CancellationToken token) {
    invocation = contextualized(std::move(invocation), event, HeadlessActionRun::Caller::inApp, m_contexts);
    const TextAction& action = invocation.action;
    if (action.stripsFormatting) {
        stripFormatting(invocation, event, livePopup(popup), autoPaste);
        co_return;
    }
    if (action.cleansLink) {
        const QString result = LinkCleaner::clean(event.text).value_or(event.text);
        co_await deliver(result, invocation, event, kEngineNameOwn, std::nullopt, autoPaste, popup, std::nullopt, token);
        co_return;
    }
    if (action.script) {
        co_await runScript(*action.script, invocation, event, popup, autoPaste, token);
        co_return;
    }
    co_await runModel(std::move(invocation), std::move(event), std::move(popup), autoPaste, token);
}

// ---------------------------------------------------------------------------------------------
// Fixed rewrites and scripts

void ActionExecutor::stripFormatting(const ActionInvocation& invocation, const CopyEvent& event, ExecutorPopup* popup,
                                     bool autoPaste) {
    const QString title = invocation.displayTitle();
    if (!ClipboardWriter::write(event.text, event.changeCount, m_pasteboard)) {
        m_log.error(QStringLiteral("Clipboard changed before the plain-text rewrite \u2014 nothing written"));
        recordFailure(QStringLiteral("Clipboard changed \u2014 nothing written"), title, popup);
        return;
    }
    const qsizetype count = characterCount(event.text);
    m_log.info(QStringLiteral("Completed %1 (%2 chars, rich flavors dropped)").arg(title).arg(count));
    RunRecord::stamp(QStringLiteral("%1 (%2 chars)").arg(title).arg(count), m_clock, m_defaults);
    bool pasted = false;
    if (autoPaste) pasted = m_paste.synthesizePaste();
    if (!popup) return;
    popup->setResultExpanded(false);
    PopupPhase::Done done;
    done.engine = kEngineNameOwn;
    done.pasted = pasted;
    done.label = pasted ? QStringLiteral("Pasted as plain text") : QStringLiteral("Copied as plain text");
    popup->setPhase(done);
    popup->refit();
    popup->scheduleTimeout(ExecutorPopup::doneDismissDelay);
}

QCoro::Task<> ActionExecutor::runScript(QString script, ActionInvocation invocation, CopyEvent event,
                                        std::shared_ptr<ExecutorPopup> popup, bool autoPaste, CancellationToken token) {
    const QString title = invocation.displayTitle();
    if (ExecutorPopup* p = livePopup(popup)) {
        p->setPhase(PopupPhase::Running{title, kEngineNameScript, QString()});
        p->scheduleTimeout(ExecutorPopup::runningMaxLifetime);
    }
    const ScriptResult result = co_await m_scripts.run(script, event.text);
    if (token.isCancelled()) co_return;
    if (const auto error = result.error()) {
        m_log.error(QStringLiteral("Computed action %1 failed: %2").arg(title, error->loggable()));
        recordFailure(error->description(), title, livePopup(popup), error->loggable());
        co_return;
    }
    const QString output = trimmedWhitespaceAndNewlines(result.output());
    if (output.isEmpty()) {
        m_log.info(QStringLiteral("Computed action %1 produced no output").arg(title));
        if (ExecutorPopup* p = livePopup(popup)) p->fail(title + PromptRun::kNoResultSuffix);
        co_return;
    }
    co_await deliver(output, invocation, event, kEngineNameScript, std::nullopt, autoPaste, popup, std::nullopt, token);
}

// ---------------------------------------------------------------------------------------------
// The language-model road

QCoro::Task<> ActionExecutor::runModel(ActionInvocation invocation, CopyEvent event,
                                       std::shared_ptr<ExecutorPopup> popup, bool autoPaste, CancellationToken token) {
    const QString title = invocation.displayTitle();
    PromptRun::Deliver deliverResult = [this, invocation, event, autoPaste, popup, token](
                                           QString result, QString engineName, QString engineID,
                                           std::optional<Destination> destination) {
        return deliver(std::move(result), invocation, event, std::move(engineName), std::move(engineID), autoPaste,
                       popup, std::move(destination), token);
    };
    PromptRun::Fail failRun = [this, title, popup](const QString& message, const QString& recorded) {
        recordFailure(message, title, livePopup(popup), recorded);
    };
    PromptRun run(std::move(invocation), std::move(event), std::move(popup), std::move(token), m_providerChain, m_clock,
                  m_defaults, m_log, std::move(deliverResult), std::move(failRun));
    auto running = run.run();
    co_await running;
}

// ---------------------------------------------------------------------------------------------
// Delivery

QCoro::Task<> ActionExecutor::deliver(QString result, ActionInvocation invocation, CopyEvent event, QString engineName,
                                      std::optional<QString> engineID, bool autoPaste,
                                      std::shared_ptr<ExecutorPopup> popup,
                                      std::optional<Destination> overrideDestination, CancellationToken token) {
    if (token.isCancelled()) co_return;
    const TextAction& action = invocation.action;
    const QString title = invocation.displayTitle();

    if (action.envelope && engineID) {
        const EngineList engines = providers(action);
        if (!engines.empty())
            LeadEngineDemotion::recordLeadOutcome(action.id, *engineID == engines.front()->id(), m_defaults);
    }

    const std::optional<Destination> destination =
        overrideDestination ? overrideDestination : Destination::parse(action.destination);
    const QString source = invocation.originalText.value_or(event.text);
    const qsizetype sourceCount = characterCount(source);

    if (!destination && result == trimmedWhitespaceAndNewlines(source)) {
        m_log.info(QStringLiteral("Completed %1 via %2 \u2014 output identical to input").arg(title, engineName));
        RunRecord::stamp(QStringLiteral("%1 via %2 (%3 chars, unchanged)").arg(title, engineName).arg(sourceCount),
                         m_clock, m_defaults);
        if (autoPaste) m_paste.synthesizePaste();
        if (ExecutorPopup* p = livePopup(popup)) {
            p->setPhase(PopupPhase::Unchanged{engineName});
            p->refit();
            p->scheduleTimeout(ExecutorPopup::doneDismissDelay);
        }
        co_return;
    }

    if (!ClipboardWriter::write(result, event.changeCount, m_pasteboard)) {
        m_log.error(kClipboardChanged);
        recordFailure(kClipboardChanged, title, livePopup(popup));
        co_return;
    }
    m_lastTransformation = Transformation{source, result};
    m_history.recordText(result, std::nullopt, title, ClipItem::ownBundleID(), m_clock.now());
    Q_EMIT resultDelivered(result, title);
    const qsizetype resultCount = characterCount(result);
    m_log.info(QStringLiteral("Completed %1 via %2 (%3 chars)").arg(title, engineName).arg(resultCount));
    RunRecord::stamp(QStringLiteral("%1 via %2 (%3 chars in \u2192 %4 out)")
                         .arg(title, engineName)
                         .arg(sourceCount)
                         .arg(resultCount),
                     m_clock, m_defaults);
    // Shown as pasted only when the paste was really posted.
    bool pasted = false;
    if (autoPaste) pasted = m_paste.synthesizePaste();

    PopupPhase::Done done;
    done.engine = engineName;
    done.pasted = pasted;
    done.resultText = result;
    if (invocation.autoTriggered) done.restoreText = source;

    if (destination) {
        std::optional<Destination::FileNaming> naming;
        if (destination->kind() == Destination::Kind::file) {
            Destination::FileNaming n;
            n.titleHint = title;
            n.pinnedFormat = action.fileFormat;
            n.deterministic = action.script.has_value();
            naming = n;
        }
        Destination::Environment delivery;
        delivery.clock = &m_clock;
        if (naming) delivery.complete = FileNamer::askingEngines(m_providerChain ? m_providerChain() : EngineList{});
        const std::optional<QString> reason = co_await destination->deliver(m_desktop, result, naming, delivery);
        if (token.isCancelled()) co_return;
        if (reason) {
            recordFailure(QStringLiteral("result copied, but sending to ") + destination->displayName(m_desktop.workspace)
                              + QStringLiteral(" failed: ") + *reason,
                          title, livePopup(popup));
            co_return;
        }
        done.deliveredTo = destination->displayName(m_desktop.workspace);
    } else {
        done.resultURL = ResultLink::singleURL(result);
    }
    if (ExecutorPopup* p = livePopup(popup)) {
        p->setResultExpanded(false);
        p->setPhase(done);
        p->refit();
        p->scheduleTimeout(ExecutorPopup::resultPreviewDelay);
    }
}

// ---------------------------------------------------------------------------------------------
// Sequences and headless transforms

QCoro::Task<> ActionExecutor::executeSequence(ActionSequence sequence, QList<TextAction> steps, CopyEvent event,
                                              std::shared_ptr<ExecutorPopup> popup, bool autoTriggered, bool autoPaste,
                                              CancellationToken token) {
    const qsizetype count = steps.size();
    m_log.info(QStringLiteral("Running sequence %1 (%2 steps)").arg(sequence.name).arg(count));
    if (ExecutorPopup* p = livePopup(popup)) {
        p->setPhase(PopupPhase::Running{sequence.name, QString(), QString()});
        p->scheduleTimeout(ExecutorPopup::runningMaxLifetime);
    }
    const QString separator = QStringLiteral(" \u00B7 ");
    SequenceRunner::Effects effects;
    effects.runStep = [this, token](TextAction step, QString text) {
        return transformText(std::move(text), std::move(step), std::nullopt, HeadlessActionRun::Caller::inApp, token);
    };
    effects.isCancelled = [token] { return token.isCancelled(); };
    std::weak_ptr<ExecutorPopup> weakPopup = popup;
    effects.stepStarted = [weakPopup, name = sequence.name, count, separator](int index, const TextAction& step) {
        const std::shared_ptr<ExecutorPopup> p = weakPopup.lock();
        if (!livePopup(p)) return;
        p->setPhase(PopupPhase::Running{
            QStringLiteral("%1%2%3/%4 %5").arg(name, separator).arg(index + 1).arg(count).arg(step.title), QString(),
            QString()});
        p->scheduleTimeout(ExecutorPopup::runningMaxLifetime);
    };

    const SequenceRunner::Outcome outcome = co_await SequenceRunner::run(event.text, steps, event, std::move(effects));
    switch (outcome.kind) {
    case SequenceRunner::Outcome::Kind::stopped:
        m_log.error(QStringLiteral("Sequence %1 stopped at step %2: %3")
                        .arg(sequence.name)
                        .arg(outcome.index + 1)
                        .arg(outcome.message));
        recordFailure(outcome.message, sequence.name, livePopup(popup));
        co_return;
    case SequenceRunner::Outcome::Kind::cancelled:
        co_return;
    case SequenceRunner::Outcome::Kind::finished:
        break;
    }
    if (steps.isEmpty() || token.isCancelled()) co_return;
    const TextAction& last = steps.last();
    ActionInvocation invocation;
    invocation.action = last;
    invocation.autoTriggered = autoTriggered;
    invocation.titleOverride = count == 1 ? sequence.name + separator + last.title
                                          : QStringLiteral("%1%2%3/%3 %4").arg(sequence.name, separator).arg(count).arg(last.title);
    invocation.originalText = event.text;
    CopyEvent lastEvent = event;
    lastEvent.text = outcome.text;
    lastEvent.isTooLong = false;
    lastEvent.hasRichText = count == 1 && event.hasRichText;
    co_await execute(std::move(invocation), std::move(lastEvent), std::move(popup), autoPaste, token);
}

QCoro::Task<std::optional<QString>> ActionExecutor::transformText(QString text, TextAction action,
                                                                  std::optional<QString> language,
                                                                  HeadlessActionRun::Caller caller,
                                                                  CancellationToken cancellation) {
    if (action.envelope || action.destination) co_return std::nullopt;
    if (action.stripsFormatting) co_return text;
    if (action.cleansLink) co_return LinkCleaner::clean(text).value_or(text);
    if (action.script) {
        const ScriptResult result = co_await m_scripts.run(*action.script, text);
        if (!result.isSuccess()) co_return std::nullopt;
        const QString trimmed = trimmedWhitespaceAndNewlines(result.output());
        if (trimmed.isEmpty()) co_return std::nullopt;
        co_return trimmed;
    }

    ActionInvocation invocation;
    invocation.action = action;
    invocation.language = language;
    CopyEvent event;
    event.text = text;
    event.changeCount = 0;
    event.timestamp = m_clock.now();
    invocation = contextualized(std::move(invocation), event, caller, m_contexts);

    // Named locals only: temporaries inside a co_await expression are not safe with this compiler.
    TransformRequest request = ActionPrompt::request(invocation, text, std::nullopt, std::nullopt);
    EngineList engines = providers(action);
    const OutputAcceptance::Rules rules = OutputAcceptance::rulesOf(action);
    const EngineLoop::Progress noProgress;
    const std::optional<EngineLoop::Reply> reply = co_await EngineLoop::firstAccepted(
        std::move(engines), std::move(request), text, rules, cancellation, noProgress, m_log);
    if (!reply) co_return std::nullopt;
    QString out = reply->text;
    co_return out;
}
