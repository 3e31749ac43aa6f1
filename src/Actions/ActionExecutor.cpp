#include "Actions/ActionExecutor.h"

#include "Actions/ActionPrompt.h"
#include "Actions/ActionUsage.h"
#include "Actions/CommandEnvelope.h"
#include "Actions/EngineLoop.h"
#include "Actions/Contextualized.h"
#include "Actions/FailureMessage.h"
#include "Actions/LeadEngineDemotion.h"
#include "Actions/LinkCleaner.h"
#include "Actions/OutputAcceptance.h"
#include "Actions/ResultLink.h"
#include "Actions/RetrySplit.h"
#include "Actions/RunRecord.h"
#include "Actions/ScriptRunner.h"
#include "Actions/SequenceRunner.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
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
const QString kNoResultSuffix = QStringLiteral(": no result for this text");
const QString kClipboardChanged = QStringLiteral("Clipboard changed during generation \u2014 result discarded");
const QString kInvalidCommand = QStringLiteral("returned an invalid command");
const QString kEchoFeedback = QStringLiteral(
    "\"text\" contained the task description \u2014 it must be built from the copied text shown below the task, e.g. "
    "the copied text itself when no change is asked");
constexpr qsizetype kEchoThreshold = 12;
constexpr double kStreamThrottleSeconds = 0.033;

ExecutorPopup* alive(const std::shared_ptr<ExecutorPopup>& popup) {
    return popup && popup->isAlive() ? popup.get() : nullptr;
}

QString first80(const QString& text) { return Logger::privateValue(TextUtil::prefixCharacters(text, 80)); }

bool isBrowser(const std::optional<Destination>& d) { return d && d->kind() == Destination::Kind::browser; }

// A part of a result is judged only for being there and not a refusal; the whole, for its length.
const OutputAcceptance::Rules kPartRules{};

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
                               UserDefaults& defaults, Hooks hooks)
    : m_providerChain(std::move(providerChain)),
      m_pasteboard(pasteboard),
      m_history(history),
      m_desktop(desktop),
      m_scripts(scripts),
      m_clock(clock), m_defaults(defaults), m_hooks(std::move(hooks)), m_log(QStringLiteral("executor")), m_failures(clock, defaults) {}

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
        recordFailure(QStringLiteral("stopped on an unexpected error (%1)").arg(why), title, alive(popup),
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
        return execute(invocation, event, alive(popup) ? popup : nullptr, autoPaste, token);
    }, unexpectedEnd(invocation.action.title, popup));
}

void ActionExecutor::runSequence(ActionSequence sequence, QList<TextAction> steps, CopyEvent event,
                                 std::shared_ptr<ExecutorPopup> popup, bool autoTriggered, bool autoPaste) {
    cancel();
    ActionUsage::record(QStringLiteral("sequence-") + sequence.id.toString(QUuid::WithoutBraces).toUpper(), m_defaults);
    startTask([this, sequence = std::move(sequence), steps = std::move(steps), event = std::move(event),
               popup = std::move(popup), autoTriggered, autoPaste](CancellationToken token) {
        return executeSequence(sequence, steps, event, alive(popup) ? popup : nullptr, autoTriggered, autoPaste, token);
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
    invocation = contextualized(std::move(invocation), event, HeadlessActionRun::Caller::inApp, m_hooks.contextProvider);
    const TextAction& action = invocation.action;
    if (action.stripsFormatting) {
        stripFormatting(invocation, event, alive(popup), autoPaste);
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
    if (autoPaste && m_hooks.pasteSynthesizer) pasted = m_hooks.pasteSynthesizer();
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
    if (ExecutorPopup* p = alive(popup)) {
        p->setPhase(PopupPhase::Running{title, kEngineNameScript, QString()});
        p->scheduleTimeout(ExecutorPopup::runningMaxLifetime);
    }
    const ScriptResult result = co_await m_scripts.run(script, event.text);
    if (token.isCancelled()) co_return;
    if (const auto error = result.error()) {
        m_log.error(QStringLiteral("Computed action %1 failed: %2").arg(title, error->loggable()));
        recordFailure(error->description(), title, alive(popup), error->loggable());
        co_return;
    }
    const QString output = trimmedWhitespaceAndNewlines(result.output());
    if (output.isEmpty()) {
        m_log.info(QStringLiteral("Computed action %1 produced no output").arg(title));
        if (ExecutorPopup* p = alive(popup)) p->fail(title + kNoResultSuffix);
        co_return;
    }
    co_await deliver(output, invocation, event, kEngineNameScript, std::nullopt, autoPaste, popup, std::nullopt, token);
}

// ---------------------------------------------------------------------------------------------
// Streaming

QCoro::Task<QString> ActionExecutor::streamOnce(EngineLoop& loop, LLMProviderPtr provider, TransformRequest request,
                                                ExecutorPopup* popup, QString displayPrefix) {
    std::optional<QDateTime> lastUpdate;
    EngineLoop::Progress progress;
    if (popup) {
        progress = [this, popup, &displayPrefix, &lastUpdate](const QString& visible) {
            if (!popup->isAlive()) return;
            const QDateTime now = m_clock.now();
            if (lastUpdate && lastUpdate->msecsTo(now) / 1000.0 <= kStreamThrottleSeconds) return;
            lastUpdate = now;
            const PopupPhase phase = popup->phase();
            if (const auto* running = phase.as<PopupPhase::Running>())
                popup->setPhase(PopupPhase::Running{running->actionTitle, running->engine, displayPrefix + visible});
        };
    }
    // The popup ends with the whole reply as it came; the checks work on it trimmed.
    const QString shown = co_await loop.askUntrimmed(std::move(provider), std::move(request), progress);
    if (popup && popup->isAlive()) popup->updatePartial(displayPrefix + shown);
    co_return TextUtil::trimmedWhitespaceAndNewlines(shown);
}

// ---------------------------------------------------------------------------------------------
// The language-model road

// One prompt run over the engines, and what their turns left behind.
struct ActionExecutor::ModelRun {
    ActionInvocation invocation;
    CopyEvent event;
    std::shared_ptr<ExecutorPopup> popup;
    bool autoPaste = false;
    CancellationToken token;
    QString title;
    QString trimmedInput;
    qsizetype inCount = 0;
    // The same passage copied twice: one copy is transformed and joined to itself.
    std::optional<RetrySplit::Split> duplicated;
    std::optional<Destination> ownDestination;
    EngineList engines;
    std::optional<QString> leadID;
    // A smart action's JSON reply is never shown as it streams.
    std::shared_ptr<ExecutorPopup> streamPopup;
    OutputAcceptance::Rules rules;
    std::vector<std::optional<double>> temperatures{std::nullopt};
    QList<FailureMessage::Engine> failures;
    // The same failures as the log and the last-run record keep them.
    QList<FailureMessage::Engine> recordedFailures;

    const TextAction& action() const { return invocation.action; }
    const QString& input() const { return event.text; }
    void fail(const QString& id, const QString& engineName, const QString& reason,
              const std::optional<QString>& recordedReason = std::nullopt) {
        failures.append({id, engineName, reason});
        recordedFailures.append({id, engineName, recordedReason.value_or(reason)});
    }
};

// One streamed reply, or why there is none.
struct ActionExecutor::Asked {
    std::optional<QString> text;
    bool cancelled = false;
    QString why;        // the engine's failure as the user may read it
    QString loggedWhy;  // and as the log keeps it
};

// How an engine's attempts ended: the run is over, or the next engine goes; `rejectedFor` when
// every reply was turned down (a two-part retry may still follow).
struct ActionExecutor::Attempts {
    EngineLoop::Turn turn = EngineLoop::Turn::next;
    std::optional<QString> rejectedFor;
};

// What a smart action's one command means for the run.
struct ActionExecutor::CommandReading {
    enum class Kind { notApplicable, deliver, feedBack };
    Kind kind = Kind::notApplicable;
    QString text;                            // with `deliver`
    std::optional<Destination> destination;  // with `deliver`: where it goes instead of the action's own
    std::optional<QString> feedback;         // with `feedBack`: what the next attempt is told

    static CommandReading deliverAs(QString text, std::optional<Destination> destination) {
        return CommandReading{Kind::deliver, std::move(text), std::move(destination), std::nullopt};
    }
    static CommandReading feedBack(std::optional<QString> feedback) {
        return CommandReading{Kind::feedBack, QString(), std::nullopt, std::move(feedback)};
    }
};

QCoro::Task<> ActionExecutor::runModel(ActionInvocation invocation, CopyEvent event,
                                       std::shared_ptr<ExecutorPopup> popup, bool autoPaste, CancellationToken token) {
    ModelRun run = prepareModelRun(std::move(invocation), std::move(event), std::move(popup), autoPaste, token);
    EngineLoop loop(run.engines, token);
    auto walking = loop.walk([this, &run, &loop](LLMProviderPtr engine) { return engineTurn(run, loop, std::move(engine)); });
    const bool finished = co_await walking;
    if (finished || token.isCancelled()) co_return;
    reportEnginesFailed(run, loop);
}

ActionExecutor::ModelRun ActionExecutor::prepareModelRun(ActionInvocation invocation, CopyEvent event,
                                                         std::shared_ptr<ExecutorPopup> popup, bool autoPaste,
                                                         CancellationToken token) {
    ModelRun run{.invocation = std::move(invocation), .event = std::move(event), .popup = std::move(popup),
                 .autoPaste = autoPaste, .token = std::move(token)};
    const TextAction& action = run.action();
    run.title = run.invocation.displayTitle();
    run.trimmedInput = trimmedWhitespaceAndNewlines(run.input());
    run.inCount = characterCount(run.trimmedInput);
    if (!action.envelope) {
        run.duplicated = RetrySplit::nearMiddle(run.input());
        if (run.duplicated && run.duplicated->first != run.duplicated->second) run.duplicated.reset();
    }
    if (ExecutorPopup* p = alive(run.popup)) p->beginRunning(run.title, QString());
    run.ownDestination = Destination::parse(action.destination);
    run.engines = providers(action);
    if (!run.engines.empty()) run.leadID = run.engines.front()->id();
    if (action.envelope) run.engines = LeadEngineDemotion::runOrder(action, run.engines, run.title, m_defaults);
    run.streamPopup = action.envelope ? nullptr : run.popup;
    run.rules = OutputAcceptance::rulesOf(action);
    if (action.minOutputRatio || action.maxOutputRatio || action.outputMustDiffer || action.envelope)
        run.temperatures.push_back(0.9);
    return run;
}

QCoro::Task<EngineLoop::Turn> ActionExecutor::engineTurn(ModelRun& run, EngineLoop& loop, LLMProviderPtr engine) {
    m_log.info(QStringLiteral("Running %1 via %2").arg(run.title, engine->displayName()));
    if (ExecutorPopup* p = alive(run.popup)) p->beginRunning(run.title, engine->displayName());
    if (run.duplicated) {
        auto joining = duplicatedTurn(run, loop, engine);
        co_return co_await joining;
    }
    auto attempting = attemptTurns(run, loop, engine);
    const Attempts attempts = co_await attempting;
    if (!attempts.rejectedFor) co_return attempts.turn;
    auto splitting = splitTurn(run, loop, engine, *attempts.rejectedFor);
    co_return co_await splitting;
}

QCoro::Task<ActionExecutor::Asked> ActionExecutor::ask(const ModelRun& run, EngineLoop& loop, LLMProviderPtr engine,
                                                       TransformRequest request, ExecutorPopup* popup, QString prefix) {
    Asked asked;
    try {
        auto streaming = streamOnce(loop, std::move(engine), std::move(request), popup, std::move(prefix));
        asked.text = co_await streaming;
    } catch (const CancelledError&) {
        asked.cancelled = true;
        co_return asked;
    } catch (...) {
        asked.why = EngineLoop::describe(std::current_exception());
        asked.loggedWhy = EngineLoop::loggable(std::current_exception());
    }
    asked.cancelled = run.token.isCancelled();
    co_return asked;
}

void ActionExecutor::noteEngineFailure(ModelRun& run, const QString& name, const QString& engineID, const Asked& asked) {
    m_log.error(QStringLiteral("%1 failed: %2").arg(name, asked.loggedWhy));
    run.fail(engineID, name, asked.why, asked.loggedWhy);
}

QCoro::Task<EngineLoop::Turn> ActionExecutor::duplicatedTurn(ModelRun& run, EngineLoop& loop, LLMProviderPtr engine) {
    using OutputAcceptance::Verdict;
    const QString name = engine->displayName();
    const QString engineID = engine->id();
    TransformRequest request = ActionPrompt::request(run.invocation, run.duplicated->first, std::nullopt, std::nullopt);
    auto asking = ask(run, loop, engine, std::move(request), alive(run.popup), QString());
    const Asked asked = co_await asking;
    if (asked.cancelled) co_return EngineLoop::Turn::done;
    if (!asked.text) {
        noteEngineFailure(run, name, engineID, asked);
        co_return EngineLoop::Turn::next;
    }
    const QString& out = *asked.text;
    const QString joined = out + run.duplicated->separator + out;
    if (OutputAcceptance::judge(out, run.input(), kPartRules) == Verdict::accepted
        && OutputAcceptance::judgeLength(characterCount(joined), run.inCount, run.rules) == Verdict::accepted
        && !(run.rules.mustDiffer && OutputAcceptance::repeatsInput(joined, run.input()))) {
        m_log.info(QStringLiteral("%1: duplicated input \u2014 transformed one copy and rejoined").arg(name));
        auto delivering = deliver(joined, run.invocation, run.event, name, engineID, run.autoPaste, run.popup,
                                  std::nullopt, run.token);
        co_await delivering;
        co_return EngineLoop::Turn::done;
    }
    run.fail(engineID, name, out.isEmpty() ? QStringLiteral("returned no output") : QStringLiteral("produced unusable output"));
    co_return EngineLoop::Turn::next;
}

QCoro::Task<ActionExecutor::Attempts> ActionExecutor::attemptTurns(ModelRun& run, EngineLoop& loop,
                                                                   LLMProviderPtr engine) {
    using OutputAcceptance::Verdict;
    const QString name = engine->displayName();
    const QString engineID = engine->id();
    std::optional<QString> feedback;
    QString lastReason;
    for (size_t i = 0; i < run.temperatures.size(); ++i) {
        const qint64 attempt = qint64(i) + 1;
        if (run.token.isCancelled()) co_return Attempts{EngineLoop::Turn::done};
        TransformRequest request = ActionPrompt::request(run.invocation, run.input(), run.temperatures[i], feedback);
        auto asking = ask(run, loop, engine, std::move(request), alive(run.streamPopup), QString());
        const Asked asked = co_await asking;
        if (asked.cancelled) co_return Attempts{EngineLoop::Turn::done};
        if (!asked.text) {
            noteEngineFailure(run, name, engineID, asked);
            co_return Attempts{EngineLoop::Turn::next};
        }
        feedback.reset();
        const QString& out = *asked.text;

        const Verdict verdict = OutputAcceptance::judge(out, run.input(), run.rules);
        if (endsTheEngine(run, name, engineID, out, verdict)) co_return Attempts{EngineLoop::Turn::next};

        if (run.action().envelope) {
            // The model answered with one command; decide what it means for this run.
            const CommandReading reading = readCommand(run, name, out, attempt);
            if (reading.kind == CommandReading::Kind::notApplicable) {
                finishNotApplicable(run, name, engineID);
                co_return Attempts{EngineLoop::Turn::done};
            }
            if (reading.kind == CommandReading::Kind::deliver) {
                auto delivering = deliver(reading.text, run.invocation, run.event, name, engineID, run.autoPaste,
                                          run.popup, reading.destination, run.token);
                co_await delivering;
                co_return Attempts{EngineLoop::Turn::done};
            }
            feedback = reading.feedback;
            lastReason = kInvalidCommand;
            continue;
        }

        if (const std::optional<QString> reason = rejection(run, name, out, verdict, attempt)) {
            lastReason = *reason;
            if (ExecutorPopup* p = alive(run.popup)) {
                p->setPhase(PopupPhase::Running{run.title, name, QString()});
                p->scheduleTimeout(ExecutorPopup::runningMaxLifetime);
            }
            continue;
        }
        auto delivering = deliver(out, run.invocation, run.event, name, engineID, run.autoPaste, run.popup,
                                  std::nullopt, run.token);
        co_await delivering;
        co_return Attempts{EngineLoop::Turn::done};
    }
    co_return Attempts{EngineLoop::Turn::next, lastReason};
}

bool ActionExecutor::endsTheEngine(ModelRun& run, const QString& name, const QString& engineID, const QString& out,
                                   OutputAcceptance::Verdict verdict) {
    using OutputAcceptance::Verdict;
    if (verdict == Verdict::empty) {
        m_log.error(QStringLiteral("%1 returned no output").arg(name));
        run.fail(engineID, name, QStringLiteral("returned no output"));
        return true;
    }
    if (verdict == Verdict::refused) {
        m_log.error(QStringLiteral("%1 declined the request: %2").arg(name, first80(out)));
        run.fail(engineID, name, QStringLiteral("declined this request"));
        return true;
    }
    return false;
}

ActionExecutor::CommandReading ActionExecutor::readCommand(const ModelRun& run, const QString& name, const QString& out,
                                                           qint64 attempt) {
    const CommandEnvelope::ParseOutcome reply = CommandEnvelope::diagnose(out);
    if (reply.kind == CommandEnvelope::ParseOutcome::Kind::invalid) {
        m_log.error(QStringLiteral("%1 returned an unparseable command on attempt %2: %3 \u2014 feeding back: %4")
                        .arg(name)
                        .arg(attempt)
                        .arg(first80(out), reply.reason));
        return CommandReading::feedBack(reply.reason);
    }
    if (reply.kind != CommandEnvelope::ParseOutcome::Kind::command) {
        m_log.error(QStringLiteral("%1 invented a command on attempt %2: %3 \u2014 feeding back: %4")
                        .arg(name)
                        .arg(attempt)
                        .arg(first80(out), reply.reason));
        return CommandReading::feedBack(reply.reason);
    }
    const CommandEnvelope::Command& command = reply.command;
    switch (command.kind) {
    case CommandEnvelope::Command::Kind::copy: return readCopyCommand(run, name, command.text, attempt);
    case CommandEnvelope::Command::Kind::openInBrowser: return readBrowserCommand(run, name, command);
    case CommandEnvelope::Command::Kind::deliverInput:
        if (run.action().searchPrefix && !run.trimmedInput.isEmpty()) return searchFor(run, run.trimmedInput);
        return CommandReading::deliverAs(run.input(), std::nullopt);
    case CommandEnvelope::Command::Kind::notApplicable: return CommandReading{};
    }
    return CommandReading::feedBack(std::nullopt);
}

ActionExecutor::CommandReading ActionExecutor::readCopyCommand(const ModelRun& run, const QString& name,
                                                               const QString& text, qint64 attempt) {
    const TextAction& action = run.action();
    const QString e = trimmedWhitespaceAndNewlines(text).toLower();
    if (characterCount(e) >= kEchoThreshold && action.promptTemplate.toLower().contains(e)
        && !run.input().toLower().contains(e)) {
        m_log.error(QStringLiteral("%1 echoed the task description as the copy payload on attempt "
                                   "%2 \u2014 feeding back")
                        .arg(name)
                        .arg(attempt));
        return CommandReading::feedBack(kEchoFeedback);
    }
    if (!ResultLink::singleURL(text)) {
        const QString term = trimmedWhitespaceAndNewlines(text);
        if (action.searchPrefix && !term.isEmpty()) return searchFor(run, term);
        if (isBrowser(run.ownDestination)) return CommandReading{};
    }
    return CommandReading::deliverAs(text, std::nullopt);
}

ActionExecutor::CommandReading ActionExecutor::readBrowserCommand(const ModelRun& run, const QString& name,
                                                                  const CommandEnvelope::Command& command) {
    const bool opens = !run.ownDestination || isBrowser(run.ownDestination);
    if (opens && !ResultLink::namedInText(command.url, run.input())) {
        m_log.error(QStringLiteral("%1 named an address that is not in the copied text: %2")
                        .arg(name, Logger::privateValue(command.url.toString())));
        return CommandReading{};
    }
    const QString& url = command.text;
    if (!run.ownDestination) return CommandReading::deliverAs(url, Destination::browser());
    if (isBrowser(run.ownDestination)) return CommandReading::deliverAs(url, run.ownDestination);
    return CommandReading::deliverAs(run.input(), std::nullopt);
}

ActionExecutor::CommandReading ActionExecutor::searchFor(const ModelRun& run, const QString& term) {
    // The default browser opens the search address when the action sends nowhere else.
    m_log.info(QStringLiteral("%1: built the search URL from the model's term").arg(run.title));
    return CommandReading::deliverAs(*run.action().searchPrefix + TextUtil::percentEncodeNonAlphanumerics(term),
                                     run.ownDestination ? std::nullopt
                                                        : std::optional<Destination>(Destination::browser()));
}

void ActionExecutor::finishNotApplicable(const ModelRun& run, const QString& name, const QString& engineID) {
    if (run.leadID) LeadEngineDemotion::recordLeadOutcome(run.action().id, engineID == *run.leadID, m_defaults);
    m_log.info(QStringLiteral("%1: task does not apply to this text").arg(run.title));
    RunRecord::stamp(run.title + QStringLiteral(" via ") + name + QStringLiteral(" (no result)"), m_clock, m_defaults);
    if (ExecutorPopup* p = alive(run.popup)) p->fail(run.title + kNoResultSuffix);
}

std::optional<QString> ActionExecutor::rejection(const ModelRun& run, const QString& name, const QString& out,
                                                 OutputAcceptance::Verdict verdict, qint64 attempt) {
    using OutputAcceptance::Verdict;
    if (verdict == Verdict::tooShort || verdict == Verdict::tooLong) {
        const qsizetype outCount = characterCount(out);
        const bool longer = outCount > run.inCount;
        m_log.error(QStringLiteral("%1 %2 content (%3 chars in, %4 out) on attempt %5 \u2014 result rejected")
                        .arg(name, longer ? QStringLiteral("duplicated") : QStringLiteral("dropped"))
                        .arg(run.inCount)
                        .arg(outCount)
                        .arg(attempt));
        return longer ? QStringLiteral("duplicated part of the text") : QStringLiteral("dropped part of the text");
    }
    if (verdict == Verdict::unchanged) {
        m_log.error(QStringLiteral("%1 returned the input unchanged on attempt %2 \u2014 result rejected")
                        .arg(name)
                        .arg(attempt));
        return QStringLiteral("returned the text unchanged");
    }
    return std::nullopt;
}

QCoro::Task<EngineLoop::Turn> ActionExecutor::splitTurn(ModelRun& run, EngineLoop& loop, LLMProviderPtr engine,
                                                        QString lastReason) {
    using OutputAcceptance::Verdict;
    const QString name = engine->displayName();
    const QString engineID = engine->id();
    // Every attempt was rejected. A long text may still go through in two parts.
    const std::optional<RetrySplit::Split> split =
        run.action().minOutputRatio ? RetrySplit::nearMiddle(run.input()) : std::nullopt;
    if (!split) {
        run.fail(engineID, name, lastReason);
        co_return EngineLoop::Turn::next;
    }
    m_log.info(QStringLiteral("%1: retrying in two parts").arg(name));
    QString parts[2];
    for (int k = 0; k < 2; ++k) {
        const QString& part = k == 0 ? split->first : split->second;
        TransformRequest request = ActionPrompt::request(run.invocation, part, std::nullopt, std::nullopt);
        QString prefix;
        if (k == 1) prefix = parts[0] + split->separator;
        auto asking = ask(run, loop, engine, std::move(request), alive(run.popup), std::move(prefix));
        const Asked asked = co_await asking;
        if (asked.cancelled) co_return EngineLoop::Turn::done;
        if (!asked.text) {
            m_log.error(QStringLiteral("%1 split retry failed: %2").arg(name, asked.loggedWhy));
            run.fail(engineID, name, lastReason);
            co_return EngineLoop::Turn::next;
        }
        parts[k] = *asked.text;
    }
    const QString joined = parts[0] + split->separator + parts[1];
    if (OutputAcceptance::judge(parts[0], run.input(), kPartRules) == Verdict::accepted
        && OutputAcceptance::judge(parts[1], run.input(), kPartRules) == Verdict::accepted
        && OutputAcceptance::judgeLength(characterCount(joined), run.inCount, run.rules) == Verdict::accepted) {
        m_log.info(QStringLiteral("%1: split retry succeeded").arg(name));
        auto delivering = deliver(joined, run.invocation, run.event, name, engineID, run.autoPaste, run.popup,
                                  std::nullopt, run.token);
        co_await delivering;
        co_return EngineLoop::Turn::done;
    }
    m_log.error(QStringLiteral("%1: split retry still dropped content").arg(name));
    run.fail(engineID, name, lastReason);
    co_return EngineLoop::Turn::next;
}

void ActionExecutor::reportEnginesFailed(const ModelRun& run, const EngineLoop& loop) {
    // A reply that failed every command check is no result: sending a guess at one to a webhook,
    // an app or a note would report a success for what was never asked.
    const QString message = FailureMessage::compose(run.failures, loop.unavailable());
    const QString recordedMessage = FailureMessage::compose(run.recordedFailures, loop.unavailable());
    m_log.error(QStringLiteral("All engines failed \u2014 %1").arg(recordedMessage));
    recordFailure(message, run.title, alive(run.popup), recordedMessage);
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
        if (autoPaste && m_hooks.pasteSynthesizer) m_hooks.pasteSynthesizer();
        if (ExecutorPopup* p = alive(popup)) {
            p->setPhase(PopupPhase::Unchanged{engineName});
            p->refit();
            p->scheduleTimeout(ExecutorPopup::doneDismissDelay);
        }
        co_return;
    }

    if (!ClipboardWriter::write(result, event.changeCount, m_pasteboard)) {
        m_log.error(kClipboardChanged);
        recordFailure(kClipboardChanged, title, alive(popup));
        co_return;
    }
    m_lastTransformation = Transformation{source, result};
    m_history.recordText(result, std::nullopt, title, ClipItem::ownBundleID(), m_clock.now());
    if (m_hooks.resultPublisher) m_hooks.resultPublisher(result, title);
    const qsizetype resultCount = characterCount(result);
    m_log.info(QStringLiteral("Completed %1 via %2 (%3 chars)").arg(title, engineName).arg(resultCount));
    RunRecord::stamp(QStringLiteral("%1 via %2 (%3 chars in \u2192 %4 out)")
                         .arg(title, engineName)
                         .arg(sourceCount)
                         .arg(resultCount),
                     m_clock, m_defaults);
    // Shown as pasted only when the paste was really posted.
    bool pasted = false;
    if (autoPaste && m_hooks.pasteSynthesizer) pasted = m_hooks.pasteSynthesizer();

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
                          title, alive(popup));
            co_return;
        }
        done.deliveredTo = destination->displayName(m_desktop.workspace);
    } else {
        done.resultURL = ResultLink::singleURL(result);
    }
    if (ExecutorPopup* p = alive(popup)) {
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
    if (ExecutorPopup* p = alive(popup)) {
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
        if (!alive(p)) return;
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
        recordFailure(outcome.message, sequence.name, alive(popup));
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
    invocation = contextualized(std::move(invocation), event, caller, m_hooks.contextProvider);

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
