#pragma once

#include "Actions/FailureMessage.h"
#include "Actions/OutputAcceptance.h"
#include "Base/CancellationToken.h"
#include "Platform/Logger.h"
#include "Providers/LLMProvider.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

// The one road a prompt takes over the engines: the engines in their order, the unavailable
// ones passed over, each asked for one streamed reply that comes back with its reasoning
// hidden, its code fence unwrapped and trimmed. The popup's run asks an engine more than once
// (another temperature, feedback, two parts) and walks the engines itself with next() and
// ask(); runs that want the first acceptable reply (the assistants', the desktop's service
// entries) take firstAccepted(), and one-shot questions of the program's own (a file's name, a
// new action's kind, script or destination) take complete().
class EngineLoop {
public:
    // The reply's visible text so far, at every snapshot of the stream.
    using Progress = std::function<void(const QString& visible)>;

    struct Reply {
        QString text;
        QString engineName;
    };

    EngineLoop(EngineList engines, CancellationToken token);

    // The next available engine; none once the engines are used up or the run was cancelled.
    QCoro::Task<LLMProviderPtr> next();
    // What an engine's turn came to: the walk is over (a result, or the run's end), or the next
    // engine goes.
    enum class Turn { done, next };
    using EngineTurn = std::function<QCoro::Task<Turn>(LLMProviderPtr engine)>;
    // Gives each available engine its turn, in order, until one says done: true then; false once
    // the engines are used up or the run was cancelled.
    QCoro::Task<bool> walk(EngineTurn turn);

    // The engines passed over so far, with the reason each gave, in their order.
    const QList<FailureMessage::Engine>& unavailable() const { return m_unavailable; }

    // One reply of the engine. Throws CancelledError once the run is cancelled; an engine's own
    // failure comes through as it threw it.
    QCoro::Task<QString> ask(LLMProviderPtr engine, TransformRequest request, Progress progress = {});
    // The same reply untrimmed (reasoning hidden, fence unwrapped): what the popup shows last.
    QCoro::Task<QString> askUntrimmed(LLMProviderPtr engine, TransformRequest request, Progress progress = {});

    // The first reply the rules accept, asking each available engine once in order; an engine
    // that fails or whose reply is refused gives way to the next. Nothing when none gives one
    // or the run was cancelled.
    static QCoro::Task<std::optional<Reply>> firstAccepted(EngineList engines, TransformRequest request, QString input,
                                                           OutputAcceptance::Rules rules, CancellationToken token,
                                                           Progress progress, Logger log);

    // Whether a reply is taken out of a code fence that wraps it whole.
    enum class Fence { unwrap, keep };

    // A one-shot completion over the engines in order: the first reply with visible text that
    // does not decline the prompt, trimmed; nothing when no engine gives one or the run was
    // cancelled. Nothing is logged: callers that get nothing say so in their own words.
    static QCoro::Task<std::optional<QString>> complete(EngineList engines, QString instructions, QString prompt,
                                                        std::optional<double> temperature, CancellationToken token,
                                                        Fence fence = Fence::keep);

    // What a reply the user sees is made of: the visible text, out of its code fence, trimmed.
    static QString cleaned(const QString& reply);
    // `cleaned` before its trim.
    static QString unfenced(const QString& reply);
    // An engine's failure as the user may read it.
    static QString describe(const std::exception_ptr& error);
    // The same for the log and the last-run record: an engine's own error text can quote the
    // copied text, so then only that it failed is kept.
    static QString loggable(const std::exception_ptr& error);

private:
    // The engine's last snapshot as it streamed it.
    QCoro::Task<QString> askRaw(LLMProviderPtr engine, TransformRequest request, Progress progress);
    // What a one-reply walk asks of each engine and how it judges the reply.
    struct Wanted {
        TransformRequest request;
        QString input;
        OutputAcceptance::Rules rules;
        Progress progress;
        const Logger* log;
        Fence fence;
    };
    QCoro::Task<Turn> replyTurn(LLMProviderPtr engine, const Wanted& wanted, std::optional<Reply>& reply);
    static QCoro::Task<std::optional<Reply>> firstReply(EngineList engines, TransformRequest request, QString input,
                                                        OutputAcceptance::Rules rules, CancellationToken token,
                                                        Progress progress, const Logger* log, Fence fence);

    EngineList m_engines;
    CancellationToken m_token;
    size_t m_next = 0;
    QList<FailureMessage::Engine> m_unavailable;
};
