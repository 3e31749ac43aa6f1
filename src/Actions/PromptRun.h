#pragma once

#include "Actions/ActionInvocation.h"
#include "Actions/CommandEnvelope.h"
#include "Actions/Destination.h"
#include "Actions/EngineLoop.h"
#include "Actions/ExecutorPopup.h"
#include "Actions/FailureMessage.h"
#include "Actions/OutputAcceptance.h"
#include "Actions/RetrySplit.h"
#include "Base/CancellationToken.h"
#include "Base/Clock.h"
#include "Clipboard/CopyEvent.h"
#include "Platform/Logger.h"
#include "Providers/LLMProvider.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults;

// One prompt action's run over the engine chain, for the executor: each available engine in
// turn is asked for a streamed reply, the reply judged, asked again at another temperature or
// with feedback, tried in two parts when every attempt dropped text, and for a smart action
// read as its one command. The first usable result goes to `deliver`; when no engine gave one,
// why goes to `fail`. Lives inside the executor's task for that one run; main thread only.
class PromptRun {
public:
    // The engines in the order they are tried, before this action's own demotions.
    using EngineChain = std::function<EngineList()>;
    // Hands an accepted result on: the text, the engine's name and id, and the destination that
    // replaces the action's own (a smart action's command), if any.
    using Deliver = std::function<QCoro::Task<>(QString result, QString engineName, QString engineID,
                                                std::optional<Destination> destination)>;
    // Records and shows that every engine failed: the message shown, and the one the log and
    // the last-run record keep.
    using Fail = std::function<void(const QString& message, const QString& recorded)>;

    // What a prompt run's popup says when the task does not apply to the text.
    static inline const QString kNoResultSuffix = QStringLiteral(": no result for this text");

    // The popup may be null. The popup's running phase is begun here, and the chain asked.
    PromptRun(ActionInvocation invocation, CopyEvent event, std::shared_ptr<ExecutorPopup> popup,
              CancellationToken token, const EngineChain& engines, Clock& clock, UserDefaults& defaults,
              const Logger& log, Deliver deliver, Fail fail);
    PromptRun(const PromptRun&) = delete;
    PromptRun& operator=(const PromptRun&) = delete;

    // Walks the engines until one gave a result or the run was cancelled.
    QCoro::Task<> run();

private:
    struct Asked;
    struct Attempts;
    struct CommandReading;

    const TextAction& action() const { return m_invocation.action; }
    const QString& input() const { return m_event.text; }
    void fail(const QString& id, const QString& engineName, const QString& reason,
              const std::optional<QString>& recordedReason = std::nullopt);

    QCoro::Task<EngineLoop::Turn> engineTurn(LLMProviderPtr engine);
    // The same passage copied twice: one copy transformed and joined to itself.
    QCoro::Task<EngineLoop::Turn> duplicatedTurn(LLMProviderPtr engine);
    // The engine's attempts at the whole text, at other temperatures or with feedback.
    QCoro::Task<Attempts> attemptTurns(LLMProviderPtr engine);
    // After every attempt was rejected: the text in two parts, when the action keeps its length.
    QCoro::Task<EngineLoop::Turn> splitTurn(LLMProviderPtr engine, QString lastReason);
    QCoro::Task<Asked> ask(LLMProviderPtr engine, TransformRequest request, ExecutorPopup* popup, QString prefix);
    // One reply of the engine, streamed into the popup's running phase after `displayPrefix`.
    QCoro::Task<QString> streamOnce(LLMProviderPtr provider, TransformRequest request, ExecutorPopup* popup,
                                    QString displayPrefix);
    void noteEngineFailure(const QString& name, const QString& engineID, const Asked& asked);
    // An empty reply or a refusal: the engine gives way to the next.
    bool endsTheEngine(const QString& name, const QString& engineID, const QString& out,
                       OutputAcceptance::Verdict verdict);
    CommandReading readCommand(const QString& name, const QString& out, qint64 attempt);
    CommandReading readCopyCommand(const QString& name, const QString& text, qint64 attempt);
    CommandReading readBrowserCommand(const QString& name, const CommandEnvelope::Command& command);
    // The search address for a term of the model's.
    CommandReading searchFor(const QString& term);
    void finishNotApplicable(const QString& name, const QString& engineID);
    // Why a reply of the wrong length or an unchanged one is turned down; nothing for any other.
    std::optional<QString> rejection(const QString& name, const QString& out, OutputAcceptance::Verdict verdict,
                                     qint64 attempt);
    void reportEnginesFailed();

    Clock& m_clock;
    UserDefaults& m_defaults;
    const Logger& m_log;
    const Deliver m_deliver;
    const Fail m_fail;

    const ActionInvocation m_invocation;
    const CopyEvent m_event;
    const std::shared_ptr<ExecutorPopup> m_popup;
    const CancellationToken m_token;
    QString m_title;
    QString m_trimmedInput;
    qsizetype m_inCount = 0;
    // The same passage copied twice: one copy is transformed and joined to itself.
    std::optional<RetrySplit::Split> m_duplicated;
    std::optional<Destination> m_ownDestination;
    EngineList m_engines;
    std::optional<QString> m_leadID;
    // A smart action's JSON reply is never shown as it streams.
    std::shared_ptr<ExecutorPopup> m_streamPopup;
    OutputAcceptance::Rules m_rules;
    std::vector<std::optional<double>> m_temperatures{std::nullopt};
    std::optional<EngineLoop> m_loop;
    QList<FailureMessage::Engine> m_failures;
    // The same failures as the log and the last-run record keep them.
    QList<FailureMessage::Engine> m_recordedFailures;
};
