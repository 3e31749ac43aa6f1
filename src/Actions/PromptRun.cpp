#include "Actions/PromptRun.h"

#include "Actions/ActionPrompt.h"
#include "Actions/LeadEngineDemotion.h"
#include "Actions/ResultLink.h"
#include "Actions/RunRecord.h"
#include "Base/TextUtil.h"

#include <QDateTime>

#include <exception>

namespace {

using TextUtil::characterCount;
using TextUtil::trimmedWhitespaceAndNewlines;

const QString kInvalidCommand = QStringLiteral("returned an invalid command");
const QString kEchoFeedback = QStringLiteral(
    "\"text\" contained the task description \u2014 it must be built from the copied text shown below the task, e.g. "
    "the copied text itself when no change is asked");
constexpr qsizetype kEchoThreshold = 12;
constexpr double kStreamThrottleSeconds = 0.033;


QString first80(const QString& text) { return Logger::privateValue(TextUtil::prefixCharacters(text, 80)); }

bool isBrowser(const std::optional<Destination>& d) { return d && d->kind() == Destination::Kind::browser; }

// A part of a result is judged only for being there and not a refusal; the whole, for its length.
const OutputAcceptance::Rules kPartRules{};

}  // namespace

// One streamed reply, or why there is none.
struct PromptRun::Asked {
    std::optional<QString> text;
    bool cancelled = false;
    QString why;        // the engine's failure as the user may read it
    QString loggedWhy;  // and as the log keeps it
};

// How an engine's attempts ended: the run is over, or the next engine goes; `rejectedFor` when
// every reply was turned down (a two-part retry may still follow).
struct PromptRun::Attempts {
    EngineLoop::Turn turn = EngineLoop::Turn::next;
    std::optional<QString> rejectedFor;
};

// What a smart action's one command means for the run.
struct PromptRun::CommandReading {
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

PromptRun::PromptRun(ActionInvocation invocation, CopyEvent event, std::shared_ptr<ExecutorPopup> popup,
                     CancellationToken token, const EngineChain& engines, Clock& clock, UserDefaults& defaults,
                     const Logger& log, Deliver deliver, Fail fail)
    : m_clock(clock),
      m_defaults(defaults),
      m_log(log),
      m_deliver(std::move(deliver)),
      m_fail(std::move(fail)),
      m_invocation(std::move(invocation)),
      m_event(std::move(event)),
      m_popup(std::move(popup)),
      m_token(std::move(token)) {
    const TextAction& action = this->action();
    m_title = m_invocation.displayTitle();
    m_trimmedInput = trimmedWhitespaceAndNewlines(input());
    m_inCount = characterCount(m_trimmedInput);
    if (!action.envelope) {
        m_duplicated = RetrySplit::nearMiddle(input());
        if (m_duplicated && m_duplicated->first != m_duplicated->second) m_duplicated.reset();
    }
    if (ExecutorPopup* p = livePopup(m_popup)) p->beginRunning(m_title, QString());
    m_ownDestination = Destination::parse(action.destination);
    m_engines = LeadEngineDemotion::providers(action, engines ? engines() : EngineList{});
    if (!m_engines.empty()) m_leadID = m_engines.front()->id();
    if (action.envelope) m_engines = LeadEngineDemotion::runOrder(action, m_engines, m_title, m_defaults);
    m_streamPopup = action.envelope ? nullptr : m_popup;
    m_rules = OutputAcceptance::rulesOf(action);
    if (action.minOutputRatio || action.maxOutputRatio || action.outputMustDiffer || action.envelope)
        m_temperatures.push_back(0.9);
    m_loop.emplace(m_engines, m_token);
}

QCoro::Task<> PromptRun::run() {
    auto walking = m_loop->walk([this](LLMProviderPtr engine) { return engineTurn(std::move(engine)); });
    const bool finished = co_await walking;
    if (finished || m_token.isCancelled()) co_return;
    reportEnginesFailed();
}

void PromptRun::fail(const QString& id, const QString& engineName, const QString& reason,
                     const std::optional<QString>& recordedReason) {
    m_failures.append({id, engineName, reason});
    m_recordedFailures.append({id, engineName, recordedReason.value_or(reason)});
}

QCoro::Task<EngineLoop::Turn> PromptRun::engineTurn(LLMProviderPtr engine) {
    m_log.info(QStringLiteral("Running %1 via %2").arg(m_title, engine->displayName()));
    if (ExecutorPopup* p = livePopup(m_popup)) p->beginRunning(m_title, engine->displayName());
    if (m_duplicated) {
        auto joining = duplicatedTurn(engine);
        co_return co_await joining;
    }
    auto attempting = attemptTurns(engine);
    const Attempts attempts = co_await attempting;
    if (!attempts.rejectedFor) co_return attempts.turn;
    auto splitting = splitTurn(engine, *attempts.rejectedFor);
    co_return co_await splitting;
}

QCoro::Task<PromptRun::Asked> PromptRun::ask(LLMProviderPtr engine,
                                             TransformRequest request, ExecutorPopup* popup, QString prefix) {
    Asked asked;
    try {
        auto streaming = streamOnce(std::move(engine), std::move(request), popup, std::move(prefix));
        asked.text = co_await streaming;
    } catch (const CancelledError&) {
        asked.cancelled = true;
        co_return asked;
    } catch (...) {
        asked.why = EngineLoop::describe(std::current_exception());
        asked.loggedWhy = EngineLoop::loggable(std::current_exception());
    }
    asked.cancelled = m_token.isCancelled();
    co_return asked;
}

void PromptRun::noteEngineFailure(const QString& name, const QString& engineID, const Asked& asked) {
    m_log.error(QStringLiteral("%1 failed: %2").arg(name, asked.loggedWhy));
    fail(engineID, name, asked.why, asked.loggedWhy);
}

QCoro::Task<EngineLoop::Turn> PromptRun::duplicatedTurn(LLMProviderPtr engine) {
    using OutputAcceptance::Verdict;
    const QString name = engine->displayName();
    const QString engineID = engine->id();
    TransformRequest request = ActionPrompt::request(m_invocation, m_duplicated->first, std::nullopt, std::nullopt);
    auto asking = ask(engine, std::move(request), livePopup(m_popup), QString());
    const Asked asked = co_await asking;
    if (asked.cancelled) co_return EngineLoop::Turn::done;
    if (!asked.text) {
        noteEngineFailure(name, engineID, asked);
        co_return EngineLoop::Turn::next;
    }
    const QString& out = *asked.text;
    const QString joined = out + m_duplicated->separator + out;
    if (OutputAcceptance::judge(out, input(), kPartRules) == Verdict::accepted
        && OutputAcceptance::judgeLength(characterCount(joined), m_inCount, m_rules) == Verdict::accepted
        && !(m_rules.mustDiffer && OutputAcceptance::repeatsInput(joined, input()))) {
        m_log.info(QStringLiteral("%1: duplicated input \u2014 transformed one copy and rejoined").arg(name));
        auto delivering = m_deliver(joined, name, engineID, std::nullopt);
        co_await delivering;
        co_return EngineLoop::Turn::done;
    }
    fail(engineID, name, out.isEmpty() ? QStringLiteral("returned no output") : QStringLiteral("produced unusable output"));
    co_return EngineLoop::Turn::next;
}

QCoro::Task<PromptRun::Attempts> PromptRun::attemptTurns(LLMProviderPtr engine) {
    using OutputAcceptance::Verdict;
    const QString name = engine->displayName();
    const QString engineID = engine->id();
    std::optional<QString> feedback;
    QString lastReason;
    for (size_t i = 0; i < m_temperatures.size(); ++i) {
        const qint64 attempt = qint64(i) + 1;
        if (m_token.isCancelled()) co_return Attempts{EngineLoop::Turn::done};
        TransformRequest request = ActionPrompt::request(m_invocation, input(), m_temperatures[i], feedback);
        auto asking = ask(engine, std::move(request), livePopup(m_streamPopup), QString());
        const Asked asked = co_await asking;
        if (asked.cancelled) co_return Attempts{EngineLoop::Turn::done};
        if (!asked.text) {
            noteEngineFailure(name, engineID, asked);
            co_return Attempts{EngineLoop::Turn::next};
        }
        feedback.reset();
        const QString& out = *asked.text;

        const Verdict verdict = OutputAcceptance::judge(out, input(), m_rules);
        if (endsTheEngine(name, engineID, out, verdict)) co_return Attempts{EngineLoop::Turn::next};

        if (action().envelope) {
            // The model answered with one command; decide what it means for this run.
            const CommandReading reading = readCommand(name, out, attempt);
            if (reading.kind == CommandReading::Kind::notApplicable) {
                finishNotApplicable(name, engineID);
                co_return Attempts{EngineLoop::Turn::done};
            }
            if (reading.kind == CommandReading::Kind::deliver) {
                auto delivering = m_deliver(reading.text, name, engineID, reading.destination);
                co_await delivering;
                co_return Attempts{EngineLoop::Turn::done};
            }
            feedback = reading.feedback;
            lastReason = kInvalidCommand;
            continue;
        }

        if (const std::optional<QString> reason = rejection(name, out, verdict, attempt)) {
            lastReason = *reason;
            if (ExecutorPopup* p = livePopup(m_popup)) {
                p->setPhase(PopupPhase::Running{m_title, name, QString()});
                p->scheduleTimeout(ExecutorPopup::runningMaxLifetime);
            }
            continue;
        }
        auto delivering = m_deliver(out, name, engineID, std::nullopt);
        co_await delivering;
        co_return Attempts{EngineLoop::Turn::done};
    }
    co_return Attempts{EngineLoop::Turn::next, lastReason};
}

bool PromptRun::endsTheEngine(const QString& name, const QString& engineID, const QString& out,
                              OutputAcceptance::Verdict verdict) {
    using OutputAcceptance::Verdict;
    if (verdict == Verdict::empty) {
        m_log.error(QStringLiteral("%1 returned no output").arg(name));
        fail(engineID, name, QStringLiteral("returned no output"));
        return true;
    }
    if (verdict == Verdict::refused) {
        m_log.error(QStringLiteral("%1 declined the request: %2").arg(name, first80(out)));
        fail(engineID, name, QStringLiteral("declined this request"));
        return true;
    }
    return false;
}

PromptRun::CommandReading PromptRun::readCommand(const QString& name, const QString& out, qint64 attempt) {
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
    case CommandEnvelope::Command::Kind::copy: return readCopyCommand(name, command.text, attempt);
    case CommandEnvelope::Command::Kind::openInBrowser: return readBrowserCommand(name, command);
    case CommandEnvelope::Command::Kind::deliverInput:
        if (action().searchPrefix && !m_trimmedInput.isEmpty()) return searchFor(m_trimmedInput);
        return CommandReading::deliverAs(input(), std::nullopt);
    case CommandEnvelope::Command::Kind::notApplicable: return CommandReading{};
    }
    return CommandReading::feedBack(std::nullopt);
}

PromptRun::CommandReading PromptRun::readCopyCommand(const QString& name, const QString& text, qint64 attempt) {
    const TextAction& action = this->action();
    const QString e = trimmedWhitespaceAndNewlines(text).toLower();
    if (characterCount(e) >= kEchoThreshold && action.promptTemplate.toLower().contains(e)
        && !input().toLower().contains(e)) {
        m_log.error(QStringLiteral("%1 echoed the task description as the copy payload on attempt "
                                   "%2 \u2014 feeding back")
                        .arg(name)
                        .arg(attempt));
        return CommandReading::feedBack(kEchoFeedback);
    }
    if (!ResultLink::singleURL(text)) {
        const QString term = trimmedWhitespaceAndNewlines(text);
        if (action.searchPrefix && !term.isEmpty()) return searchFor(term);
        if (isBrowser(m_ownDestination)) return CommandReading{};
    }
    return CommandReading::deliverAs(text, std::nullopt);
}

PromptRun::CommandReading PromptRun::readBrowserCommand(const QString& name, const CommandEnvelope::Command& command) {
    const bool opens = !m_ownDestination || isBrowser(m_ownDestination);
    if (opens && !ResultLink::namedInText(command.url, input())) {
        m_log.error(QStringLiteral("%1 named an address that is not in the copied text: %2")
                        .arg(name, Logger::privateValue(command.url.toString())));
        return CommandReading{};
    }
    const QString& url = command.text;
    if (!m_ownDestination) return CommandReading::deliverAs(url, Destination::browser());
    if (isBrowser(m_ownDestination)) return CommandReading::deliverAs(url, m_ownDestination);
    return CommandReading::deliverAs(input(), std::nullopt);
}

PromptRun::CommandReading PromptRun::searchFor(const QString& term) {
    // The default browser opens the search address when the action sends nowhere else.
    m_log.info(QStringLiteral("%1: built the search URL from the model's term").arg(m_title));
    return CommandReading::deliverAs(*action().searchPrefix + TextUtil::percentEncodeNonAlphanumerics(term),
                                     m_ownDestination ? std::nullopt
                                                        : std::optional<Destination>(Destination::browser()));
}

void PromptRun::finishNotApplicable(const QString& name, const QString& engineID) {
    if (m_leadID) LeadEngineDemotion::recordLeadOutcome(action().id, engineID == *m_leadID, m_defaults);
    m_log.info(QStringLiteral("%1: task does not apply to this text").arg(m_title));
    RunRecord::stamp(m_title + QStringLiteral(" via ") + name + QStringLiteral(" (no result)"), m_clock, m_defaults);
    if (ExecutorPopup* p = livePopup(m_popup)) p->fail(m_title + kNoResultSuffix);
}

std::optional<QString> PromptRun::rejection(const QString& name, const QString& out,
                                            OutputAcceptance::Verdict verdict, qint64 attempt) {
    using OutputAcceptance::Verdict;
    if (verdict == Verdict::tooShort || verdict == Verdict::tooLong) {
        const qsizetype outCount = characterCount(out);
        const bool longer = outCount > m_inCount;
        m_log.error(QStringLiteral("%1 %2 content (%3 chars in, %4 out) on attempt %5 \u2014 result rejected")
                        .arg(name, longer ? QStringLiteral("duplicated") : QStringLiteral("dropped"))
                        .arg(m_inCount)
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

QCoro::Task<EngineLoop::Turn> PromptRun::splitTurn(LLMProviderPtr engine, QString lastReason) {
    using OutputAcceptance::Verdict;
    const QString name = engine->displayName();
    const QString engineID = engine->id();
    // Every attempt was rejected. A long text may still go through in two parts.
    const std::optional<RetrySplit::Split> split =
        action().minOutputRatio ? RetrySplit::nearMiddle(input()) : std::nullopt;
    if (!split) {
        fail(engineID, name, lastReason);
        co_return EngineLoop::Turn::next;
    }
    m_log.info(QStringLiteral("%1: retrying in two parts").arg(name));
    QString parts[2];
    for (int k = 0; k < 2; ++k) {
        const QString& part = k == 0 ? split->first : split->second;
        TransformRequest request = ActionPrompt::request(m_invocation, part, std::nullopt, std::nullopt);
        QString prefix;
        if (k == 1) prefix = parts[0] + split->separator;
        auto asking = ask(engine, std::move(request), livePopup(m_popup), std::move(prefix));
        const Asked asked = co_await asking;
        if (asked.cancelled) co_return EngineLoop::Turn::done;
        if (!asked.text) {
            m_log.error(QStringLiteral("%1 split retry failed: %2").arg(name, asked.loggedWhy));
            fail(engineID, name, lastReason);
            co_return EngineLoop::Turn::next;
        }
        parts[k] = *asked.text;
    }
    const QString joined = parts[0] + split->separator + parts[1];
    if (OutputAcceptance::judge(parts[0], input(), kPartRules) == Verdict::accepted
        && OutputAcceptance::judge(parts[1], input(), kPartRules) == Verdict::accepted
        && OutputAcceptance::judgeLength(characterCount(joined), m_inCount, m_rules) == Verdict::accepted) {
        m_log.info(QStringLiteral("%1: split retry succeeded").arg(name));
        auto delivering = m_deliver(joined, name, engineID, std::nullopt);
        co_await delivering;
        co_return EngineLoop::Turn::done;
    }
    m_log.error(QStringLiteral("%1: split retry still dropped content").arg(name));
    fail(engineID, name, lastReason);
    co_return EngineLoop::Turn::next;
}

void PromptRun::reportEnginesFailed() {
    // A reply that failed every command check is no result: sending a guess at one to a webhook,
    // an app or a note would report a success for what was never asked.
    const QString message = FailureMessage::compose(m_failures, m_loop->unavailable());
    const QString recordedMessage = FailureMessage::compose(m_recordedFailures, m_loop->unavailable());
    m_log.error(QStringLiteral("All engines failed \u2014 %1").arg(recordedMessage));
    m_fail(message, recordedMessage);
}

// ---------------------------------------------------------------------------------------------
// Streaming

QCoro::Task<QString> PromptRun::streamOnce(LLMProviderPtr provider, TransformRequest request, ExecutorPopup* popup,
                                           QString displayPrefix) {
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
    const QString shown = co_await m_loop->askUntrimmed(std::move(provider), std::move(request), progress);
    if (popup && popup->isAlive()) popup->updatePartial(displayPrefix + shown);
    co_return TextUtil::trimmedWhitespaceAndNewlines(shown);
}
