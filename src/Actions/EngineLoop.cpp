#include "Actions/EngineLoop.h"

#include "Actions/CodeFence.h"
#include "Providers/ReasoningSanitizer.h"
#include "Base/TextUtil.h"
#include "Providers/ProviderError.h"

namespace {

QString refusalReason(OutputAcceptance::Verdict verdict) {
    using OutputAcceptance::Verdict;
    switch (verdict) {
    case Verdict::empty: return QStringLiteral("no text");
    case Verdict::refused: return QStringLiteral("declined the request");
    case Verdict::tooShort: return QStringLiteral("dropped part of the text");
    case Verdict::tooLong: return QStringLiteral("duplicated part of the text");
    case Verdict::unchanged: return QStringLiteral("returned the text unchanged");
    case Verdict::accepted: break;
    }
    return QString();
}

}  // namespace

EngineLoop::EngineLoop(EngineList engines, CancellationToken token)
    : m_engines(std::move(engines)), m_token(std::move(token)) {}

QCoro::Task<LLMProviderPtr> EngineLoop::next() {
    while (m_next < m_engines.size()) {
        if (m_token.isCancelled()) co_return LLMProviderPtr();
        LLMProviderPtr engine = m_engines[m_next++];
        if (!engine) continue;
        const ProviderAvailability availability = co_await engine->availability();
        if (m_token.isCancelled()) co_return LLMProviderPtr();
        if (!availability.isAvailable()) {
            m_unavailable.append({engine->id(), engine->displayName(), availability.reason()});
            continue;
        }
        co_return engine;
    }
    co_return LLMProviderPtr();
}

QCoro::Task<bool> EngineLoop::walk(EngineTurn turn) {
    for (;;) {
        LLMProviderPtr engine = co_await next();
        if (!engine) co_return false;
        auto turning = turn(std::move(engine));
        if (co_await turning == Turn::done) co_return true;
    }
}

QCoro::Task<QString> EngineLoop::ask(LLMProviderPtr engine, TransformRequest request, Progress progress) {
    QCoro::Task<QString> asked = askRaw(std::move(engine), std::move(request), std::move(progress));
    co_return cleaned(co_await asked);
}

QCoro::Task<QString> EngineLoop::askUntrimmed(LLMProviderPtr engine, TransformRequest request, Progress progress) {
    QCoro::Task<QString> asked = askRaw(std::move(engine), std::move(request), std::move(progress));
    co_return unfenced(co_await asked);
}

QCoro::Task<QString> EngineLoop::askRaw(LLMProviderPtr engine, TransformRequest request, Progress progress) {
    request.cancellation = m_token;
    SnapshotStream stream = engine->transform(std::move(request));
    QString latest;
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        if (m_token.isCancelled()) throw CancelledError{};
        latest = *it;
        if (progress) progress(ReasoningSanitizer::visibleOutput(latest));
    }
    if (m_token.isCancelled()) throw CancelledError{};
    co_return latest;
}

QCoro::Task<std::optional<EngineLoop::Reply>> EngineLoop::firstAccepted(EngineList engines, TransformRequest request,
                                                                        QString input, OutputAcceptance::Rules rules,
                                                                        CancellationToken token, Progress progress,
                                                                        Logger log) {
    co_return co_await firstReply(std::move(engines), std::move(request), std::move(input), rules, std::move(token),
                                  std::move(progress), &log, Fence::unwrap);
}

QCoro::Task<std::optional<QString>> EngineLoop::complete(EngineList engines, QString instructions, QString prompt,
                                                         std::optional<double> temperature, CancellationToken token,
                                                         Fence fence) {
    TransformRequest request{instructions, prompt, temperature, token};
    // Only emptiness and a refusal of the prompt rule a reply out here.
    const std::optional<Reply> reply = co_await firstReply(std::move(engines), std::move(request), prompt,
                                                           OutputAcceptance::Rules{}, token, {}, nullptr, fence);
    if (!reply) co_return std::nullopt;
    co_return reply->text;
}

QCoro::Task<std::optional<EngineLoop::Reply>> EngineLoop::firstReply(EngineList engines, TransformRequest request,
                                                                     QString input, OutputAcceptance::Rules rules,
                                                                     CancellationToken token, Progress progress,
                                                                     const Logger* log, Fence fence) {
    EngineLoop loop(std::move(engines), token);
    const Wanted wanted{std::move(request), std::move(input), rules, std::move(progress), log, fence};
    std::optional<Reply> reply;
    auto walking = loop.walk([&loop, &wanted, &reply](LLMProviderPtr engine) {
        return loop.replyTurn(std::move(engine), wanted, reply);
    });
    co_await walking;
    co_return reply;
}

QCoro::Task<EngineLoop::Turn> EngineLoop::replyTurn(LLMProviderPtr engine, const Wanted& wanted,
                                                    std::optional<Reply>& reply) {
    QString out;
    try {
        const QString raw = co_await askRaw(engine, wanted.request, wanted.progress);
        out = wanted.fence == Fence::unwrap
                  ? cleaned(raw)
                  : TextUtil::trimmedWhitespaceAndNewlines(ReasoningSanitizer::visibleOutput(raw));
    } catch (const CancelledError&) {
        co_return Turn::done;
    } catch (...) {
        if (m_token.isCancelled()) co_return Turn::done;
        if (wanted.log)
            wanted.log->error(
                QStringLiteral("%1 failed: %2").arg(engine->displayName(), loggable(std::current_exception())));
        co_return Turn::next;
    }
    const OutputAcceptance::Verdict verdict = OutputAcceptance::judge(out, wanted.input, wanted.rules);
    if (verdict != OutputAcceptance::Verdict::accepted) {
        if (wanted.log)
            wanted.log->info(
                QStringLiteral("%1's reply was not used: %2").arg(engine->displayName(), refusalReason(verdict)));
        co_return Turn::next;
    }
    reply = Reply{out, engine->displayName()};
    co_return Turn::done;
}

QString EngineLoop::cleaned(const QString& reply) { return TextUtil::trimmedWhitespaceAndNewlines(unfenced(reply)); }

QString EngineLoop::unfenced(const QString& reply) { return CodeFence::unwrap(ReasoningSanitizer::visibleOutput(reply)); }

QString EngineLoop::describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString EngineLoop::loggable(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProviderError& e) {
        if (e.quotesInput()) return Logger::privateValue(e.message());
        return e.message();
    } catch (...) {
        return describe(error);
    }
}
