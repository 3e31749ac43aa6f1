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

}  // namespace

// One started run: its cancellation, and who waits for its end.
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
                               UserDefaults& defaults)
    : m_providerChain(std::move(providerChain)),
      m_pasteboard(pasteboard),
      m_history(history),
      m_desktop(desktop),
      m_scripts(scripts),
      m_clock(clock), m_defaults(defaults), m_log(QStringLiteral("executor")), m_failures(clock, defaults) {}

ActionExecutor::~ActionExecutor() { cancel(); }

// ---------------------------------------------------------------------------------------------
// Starting and stopping

void ActionExecutor::startTask(std::function<QCoro::Task<>(CancellationToken)> body,
                               std::function<void(const QString&, const QString&)> unexpected) {
    cancel();
    auto run = std::make_shared<Run>();
    run->unexpected = std::move(unexpected);
    m_current = run;
    // Detached: the task keeps its own frame alive until it ends.
    drive(run, body(run->token));
}

QCoro::Task<> ActionExecutor::drive(std::shared_ptr<Run> run, QCoro::Task<> body) {
    try {
        co_await body;
    } catch (...) {
        // A run never fails outward, but it never ends silently either: the user sees why.
        if (!run->token.isCancelled() && run->unexpected)
            run->unexpected(EngineLoop::describe(std::current_exception()), EngineLoop::loggable(std::current_exception()));
    }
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
    if (m_current) m_current->token.cancel();
    m_current.reset();
}

bool ActionExecutor::isRunning() const { return m_current && !m_current->done && !m_current->token.isCancelled(); }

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
    invocation = contextualized(std::move(invocation), event, HeadlessActionRun::Caller::inApp, contextProvider);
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
    if (autoPaste && pasteSynthesizer) pasted = pasteSynthesizer();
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

QCoro::Task<> ActionExecutor::runModel(ActionInvocation invocation, CopyEvent event,
                                       std::shared_ptr<ExecutorPopup> popup, bool autoPaste, CancellationToken token) {
    const TextAction& action = invocation.action;
    const QString title = invocation.displayTitle();
    const QString& input = event.text;
    const QString trimmedInput = trimmedWhitespaceAndNewlines(input);
    const qsizetype inCount = characterCount(trimmedInput);

    std::optional<RetrySplit::Split> duplicated;
    if (!action.envelope) {
        duplicated = RetrySplit::nearMiddle(input);
        if (duplicated && duplicated->first != duplicated->second) duplicated.reset();
    }
    if (ExecutorPopup* p = alive(popup)) p->beginRunning(title, QString());
    const std::optional<Destination> ownDestination = Destination::parse(action.destination);

    EngineList engines = providers(action);
    const std::optional<QString> leadID = engines.empty() ? std::nullopt : std::optional<QString>(engines.front()->id());
    if (action.envelope) engines = LeadEngineDemotion::runOrder(action, engines, title, m_defaults);
    // A smart action's JSON reply is never shown as it streams.
    const std::shared_ptr<ExecutorPopup> streamPopup = action.envelope ? nullptr : popup;

    QList<FailureMessage::Engine> failures;
    // The same failures as the log and the last-run record keep them.
    QList<FailureMessage::Engine> recordedFailures;
    const auto fail = [&](const QString& id, const QString& engineName, const QString& reason,
                          const std::optional<QString>& recordedReason = std::nullopt) {
        failures.append({id, engineName, reason});
        recordedFailures.append({id, engineName, recordedReason.value_or(reason)});
    };
    const QString noPrefix;

    using OutputAcceptance::Verdict;
    const OutputAcceptance::Rules rules = OutputAcceptance::rulesOf(action);
    // A part of a result is judged only for being there and not a refusal; the whole, for its length.
    const OutputAcceptance::Rules partRules;

    std::vector<std::optional<double>> temperatures{std::nullopt};
    if (action.minOutputRatio || action.maxOutputRatio || action.outputMustDiffer || action.envelope)
        temperatures.push_back(0.9);

    EngineLoop loop(engines, token);
    for (;;) {
        const LLMProviderPtr engine = co_await loop.next();
        if (!engine) break;
        const QString name = engine->displayName();
        const QString engineID = engine->id();
        m_log.info(QStringLiteral("Running %1 via %2").arg(title, name));
        if (ExecutorPopup* p = alive(popup)) p->beginRunning(title, name);

        // The same passage copied twice: transform one copy and join it to itself.
        if (duplicated) {
            QString out;
            try {
                TransformRequest request = ActionPrompt::request(invocation, duplicated->first, std::nullopt, std::nullopt);
                out = co_await streamOnce(loop, engine, std::move(request), alive(popup), noPrefix);
            } catch (const CancelledError&) {
                co_return;
            } catch (...) {
                if (token.isCancelled()) co_return;
                const QString why = EngineLoop::describe(std::current_exception());
                const QString loggedWhy = EngineLoop::loggable(std::current_exception());
                m_log.error(QStringLiteral("%1 failed: %2").arg(name, loggedWhy));
                fail(engineID, name, why, loggedWhy);
                continue;
            }
            if (token.isCancelled()) co_return;
            const QString joined = out + duplicated->separator + out;
            if (OutputAcceptance::judge(out, input, partRules) == Verdict::accepted
                && OutputAcceptance::judgeLength(characterCount(joined), inCount, rules) == Verdict::accepted
                && !(rules.mustDiffer && OutputAcceptance::repeatsInput(joined, input))) {
                m_log.info(QStringLiteral("%1: duplicated input \u2014 transformed one copy and rejoined").arg(name));
                co_await deliver(joined, invocation, event, name, engineID, autoPaste, popup, std::nullopt, token);
                co_return;
            }
            fail(engineID, name,
                 out.isEmpty() ? QStringLiteral("returned no output") : QStringLiteral("produced unusable output"));
            continue;
        }

        std::optional<QString> feedback;
        QString lastReason;
        bool engineFailed = false;
        for (size_t i = 0; i < temperatures.size(); ++i) {
            const qint64 attempt = qint64(i) + 1;
            if (token.isCancelled()) co_return;
            QString out;
            try {
                TransformRequest request = ActionPrompt::request(invocation, input, temperatures[i], feedback);
                out = co_await streamOnce(loop, engine, std::move(request), alive(streamPopup), noPrefix);
            } catch (const CancelledError&) {
                co_return;
            } catch (...) {
                if (token.isCancelled()) co_return;
                const QString why = EngineLoop::describe(std::current_exception());
                const QString loggedWhy = EngineLoop::loggable(std::current_exception());
                m_log.error(QStringLiteral("%1 failed: %2").arg(name, loggedWhy));
                fail(engineID, name, why, loggedWhy);
                engineFailed = true;
                break;
            }
            if (token.isCancelled()) co_return;
            feedback.reset();

            const Verdict verdict = OutputAcceptance::judge(out, input, rules);
            if (verdict == Verdict::empty) {
                m_log.error(QStringLiteral("%1 returned no output").arg(name));
                fail(engineID, name, QStringLiteral("returned no output"));
                engineFailed = true;
                break;
            }
            if (verdict == Verdict::refused) {
                m_log.error(QStringLiteral("%1 declined the request: %2").arg(name, first80(out)));
                fail(engineID, name, QStringLiteral("declined this request"));
                engineFailed = true;
                break;
            }

            if (action.envelope) {
                // The model answered with one command; decide what it means for this run.
                const auto finishNotApplicable = [&]() {
                    if (leadID) LeadEngineDemotion::recordLeadOutcome(action.id, engineID == *leadID, m_defaults);
                    m_log.info(QStringLiteral("%1: task does not apply to this text").arg(title));
                    RunRecord::stamp(title + QStringLiteral(" via ") + name + QStringLiteral(" (no result)"), m_clock,
                                     m_defaults);
                    if (ExecutorPopup* p = alive(popup)) p->fail(title + kNoResultSuffix);
                };
                // The search address for a term; the default browser opens it when the action
                // sends nowhere else.
                const auto searchDelivery = [&](const QString& term) -> std::pair<QString, std::optional<Destination>> {
                    m_log.info(QStringLiteral("%1: built the search URL from the model's term").arg(title));
                    return {*action.searchPrefix + TextUtil::percentEncodeNonAlphanumerics(term),
                            ownDestination ? std::nullopt : std::optional<Destination>(Destination::browser())};
                };

                const CommandEnvelope::ParseOutcome reply = CommandEnvelope::diagnose(out);
                if (reply.kind == CommandEnvelope::ParseOutcome::Kind::command) {
                    const CommandEnvelope::Command& command = reply.command;
                    std::optional<std::pair<QString, std::optional<Destination>>> delivery;
                    switch (command.kind) {
                    case CommandEnvelope::Command::Kind::copy: {
                        const QString& t = command.text;
                        const QString e = trimmedWhitespaceAndNewlines(t).toLower();
                        if (characterCount(e) >= kEchoThreshold && action.promptTemplate.toLower().contains(e)
                            && !input.toLower().contains(e)) {
                            m_log.error(QStringLiteral("%1 echoed the task description as the copy payload on attempt "
                                                       "%2 \u2014 feeding back")
                                            .arg(name)
                                            .arg(attempt));
                            feedback = kEchoFeedback;
                            break;
                        }
                        if (!ResultLink::singleURL(t)) {
                            const QString term = trimmedWhitespaceAndNewlines(t);
                            if (action.searchPrefix && !term.isEmpty()) {
                                delivery = searchDelivery(term);
                                break;
                            }
                            if (isBrowser(ownDestination)) {
                                finishNotApplicable();
                                co_return;
                            }
                        }
                        delivery = std::make_pair(t, std::optional<Destination>());
                        break;
                    }
                    case CommandEnvelope::Command::Kind::openInBrowser: {
                        const bool opens = !ownDestination || isBrowser(ownDestination);
                        if (opens && !ResultLink::namedInText(command.url, input)) {
                            m_log.error(QStringLiteral("%1 named an address that is not in the copied text: %2")
                                            .arg(name, Logger::privateValue(command.url.toString())));
                            finishNotApplicable();
                            co_return;
                        }
                        const QString& url = command.text;
                        if (!ownDestination)
                            delivery = std::make_pair(url, std::optional<Destination>(Destination::browser()));
                        else if (isBrowser(ownDestination))
                            delivery = std::make_pair(url, ownDestination);
                        else
                            delivery = std::make_pair(input, std::optional<Destination>());
                        break;
                    }
                    case CommandEnvelope::Command::Kind::deliverInput:
                        if (action.searchPrefix && !trimmedInput.isEmpty())
                            delivery = searchDelivery(trimmedInput);
                        else
                            delivery = std::make_pair(input, std::optional<Destination>());
                        break;
                    case CommandEnvelope::Command::Kind::notApplicable:
                        finishNotApplicable();
                        co_return;
                    }
                    if (delivery) {
                        co_await deliver(delivery->first, invocation, event, name, engineID, autoPaste, popup,
                                         delivery->second, token);
                        co_return;
                    }
                } else if (reply.kind == CommandEnvelope::ParseOutcome::Kind::invalid) {
                    m_log.error(QStringLiteral("%1 returned an unparseable command on attempt %2: %3 \u2014 feeding back: %4")
                                    .arg(name)
                                    .arg(attempt)
                                    .arg(first80(out), reply.reason));
                    feedback = reply.reason;
                } else {
                    m_log.error(QStringLiteral("%1 invented a command on attempt %2: %3 \u2014 feeding back: %4")
                                    .arg(name)
                                    .arg(attempt)
                                    .arg(first80(out), reply.reason));
                    feedback = reply.reason;
                }
                lastReason = kInvalidCommand;
                continue;
            }

            const qsizetype outCount = characterCount(out);
            bool rejected = false;
            if (verdict == Verdict::tooShort || verdict == Verdict::tooLong) {
                const bool longer = outCount > inCount;
                m_log.error(QStringLiteral("%1 %2 content (%3 chars in, %4 out) on attempt %5 \u2014 result rejected")
                                .arg(name, longer ? QStringLiteral("duplicated") : QStringLiteral("dropped"))
                                .arg(inCount)
                                .arg(outCount)
                                .arg(attempt));
                lastReason = longer ? QStringLiteral("duplicated part of the text") : QStringLiteral("dropped part of the text");
                rejected = true;
            } else if (verdict == Verdict::unchanged) {
                m_log.error(QStringLiteral("%1 returned the input unchanged on attempt %2 \u2014 result rejected")
                                .arg(name)
                                .arg(attempt));
                lastReason = QStringLiteral("returned the text unchanged");
                rejected = true;
            }
            if (rejected) {
                if (ExecutorPopup* p = alive(popup)) {
                    p->setPhase(PopupPhase::Running{title, name, QString()});
                    p->scheduleTimeout(ExecutorPopup::runningMaxLifetime);
                }
                continue;
            }
            co_await deliver(out, invocation, event, name, engineID, autoPaste, popup, std::nullopt, token);
            co_return;
        }
        if (engineFailed) continue;

        // Every attempt was rejected. A long text may still go through in two parts.
        std::optional<RetrySplit::Split> split = action.minOutputRatio ? RetrySplit::nearMiddle(input) : std::nullopt;
        if (!split) {
            fail(engineID, name, lastReason);
            continue;
        }
        m_log.info(QStringLiteral("%1: retrying in two parts").arg(name));
        QString parts[2];
        bool partFailed = false;
        for (int k = 0; k < 2 && !partFailed; ++k) {
            try {
                // Named locals only: temporaries inside a co_await expression are not safe with this compiler.
                const QString& part = k == 0 ? split->first : split->second;
                TransformRequest request = ActionPrompt::request(invocation, part, std::nullopt, std::nullopt);
                QString prefix;
                if (k == 1) prefix = parts[0] + split->separator;
                parts[k] = co_await streamOnce(loop, engine, std::move(request), alive(popup), std::move(prefix));
            } catch (const CancelledError&) {
                co_return;
            } catch (...) {
                if (token.isCancelled()) co_return;
                m_log.error(QStringLiteral("%1 split retry failed: %2").arg(name, EngineLoop::loggable(std::current_exception())));
                partFailed = true;
            }
            if (token.isCancelled()) co_return;
        }
        if (!partFailed) {
            const QString joined = parts[0] + split->separator + parts[1];
            const qsizetype joinedCount = characterCount(joined);
            if (OutputAcceptance::judge(parts[0], input, partRules) == Verdict::accepted
                && OutputAcceptance::judge(parts[1], input, partRules) == Verdict::accepted
                && OutputAcceptance::judgeLength(joinedCount, inCount, rules) == Verdict::accepted) {
                m_log.info(QStringLiteral("%1: split retry succeeded").arg(name));
                co_await deliver(joined, invocation, event, name, engineID, autoPaste, popup, std::nullopt, token);
                co_return;
            }
            m_log.error(QStringLiteral("%1: split retry still dropped content").arg(name));
        }
        fail(engineID, name, lastReason);
    }

    if (token.isCancelled()) co_return;
    // A reply that failed every command check is no result: sending a guess at one to a webhook,
    // an app or a note would report a success for what was never asked.
    const QString message = FailureMessage::compose(failures, loop.unavailable());
    const QString recordedMessage = FailureMessage::compose(recordedFailures, loop.unavailable());
    m_log.error(QStringLiteral("All engines failed \u2014 %1").arg(recordedMessage));
    recordFailure(message, title, alive(popup), recordedMessage);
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
        if (autoPaste && pasteSynthesizer) pasteSynthesizer();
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
    if (resultPublisher) resultPublisher(result, title);
    const qsizetype resultCount = characterCount(result);
    m_log.info(QStringLiteral("Completed %1 via %2 (%3 chars)").arg(title, engineName).arg(resultCount));
    RunRecord::stamp(QStringLiteral("%1 via %2 (%3 chars in \u2192 %4 out)")
                         .arg(title, engineName)
                         .arg(sourceCount)
                         .arg(resultCount),
                     m_clock, m_defaults);
    // Shown as pasted only when the paste was really posted.
    bool pasted = false;
    if (autoPaste && pasteSynthesizer) pasted = pasteSynthesizer();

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
    invocation = contextualized(std::move(invocation), event, caller, contextProvider);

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
