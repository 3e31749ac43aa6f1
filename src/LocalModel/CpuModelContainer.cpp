#include "LocalModel/CpuModelContainer.h"

#include "LocalModel/DecoderSession.h"
#include "LocalModel/LocalModelError.h"
#include "LocalModel/RowParallel.h"
#include "LocalModel/TokenSampler.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <exception>
#include <mutex>
#include <random>
#include <thread>

namespace {

// What the generating thread hands to the stream: tokens as they come, then the end.
struct GenerationJob : std::enable_shared_from_this<GenerationJob> {
    std::mutex mutex;
    std::vector<int> tokens;  // produced, not yet taken
    bool finished = false;
    std::exception_ptr error;
    bool wakePosted = false;
    std::atomic<bool> stop{false};

    // Main thread only.
    std::coroutine_handle<> waiter;
    bool stopSeen = false;

    bool readyLocked() const { return !tokens.empty() || finished; }

    // Resumes the waiting stream on the main thread, once per batch of news.
    void postWake() {
        {
            std::lock_guard lock(mutex);
            if (wakePosted) return;
            wakePosted = true;
        }
        std::weak_ptr<GenerationJob> weak = weak_from_this();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] {
            auto job = weak.lock();
            if (!job) return;
            bool ready;
            {
                std::lock_guard lock(job->mutex);
                job->wakePosted = false;
                ready = job->readyLocked();
            }
            if (!job->waiter || !(ready || job->stopSeen)) return;
            std::coroutine_handle<> handle = job->waiter;
            job->waiter = {};
            handle.resume();
        }, Qt::QueuedConnection);
    }

    void push(int token) {
        {
            std::lock_guard lock(mutex);
            tokens.push_back(token);
        }
        postWake();
    }

    void finish(std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex);
            finished = true;
            error = std::move(failure);
        }
        postWake();
    }

    // Called on the main thread when the request is cancelled.
    void requestStop() {
        stop = true;
        stopSeen = true;
        postWake();
    }

    struct Next {
        GenerationJob* job;
        bool await_ready() {
            std::lock_guard lock(job->mutex);
            return job->readyLocked() || job->stopSeen;
        }
        bool await_suspend(std::coroutine_handle<> handle) {
            std::lock_guard lock(job->mutex);
            if (job->readyLocked() || job->stopSeen) return false;
            job->waiter = handle;
            return true;
        }
        void await_resume() const noexcept {}
    };

    struct Batch {
        std::vector<int> tokens;
        bool finished = false;
        std::exception_ptr error;
    };
    Batch take() {
        std::lock_guard lock(mutex);
        Batch batch{std::move(tokens), finished, error};
        tokens.clear();
        return batch;
    }
};

// Ends the generation however the stream ends: finished, failed, cancelled or dropped.
struct StopOnExit {
    std::shared_ptr<GenerationJob> job;
    ~StopOnExit() {
        job->waiter = {};
        job->stop = true;
    }
};

// The prompt's tokens, refused before any work when the answer would have no room after it.
std::vector<int> promptTokens(const ModelTokenizer& tokenizer, const QList<QVariantMap>& messages, int capacity) {
    const QList<int> rendered = tokenizer.applyChatTemplate(messages, std::nullopt, std::nullopt);
    if (rendered.isEmpty()) throw LocalModelError("the chat template gave an empty prompt");
    if (rendered.size() >= capacity)
        throw LocalModelError(QStringLiteral("the text is too long for the local model: the prompt is %1 tokens and the "
                                             "model takes at most %2")
                                  .arg(rendered.size())
                                  .arg(capacity - 1)
                                  .toStdString());
    return {rendered.begin(), rendered.end()};
}

// Runs on its own thread: the prompt is rendered and encoded here too, off the main thread.
void generate(std::shared_ptr<GenerationJob> job, std::shared_ptr<const DecoderModel> model, RowParallel* pool,
              std::shared_ptr<const ModelTokenizer> tokenizer, QList<QVariantMap> messages,
              GenerationParameters parameters, std::vector<int> endTokens, uint64_t seed) {
    std::exception_ptr failure;
    try {
        const int capacity = DecoderSession::capacity(model->config(), parameters.maxKVSize);
        const std::vector<int> prompt = promptTokens(*tokenizer, messages, capacity);
        DecoderSession session(model, parameters.maxKVSize, *pool);
        const int64_t answer = parameters.maxTokens ? *parameters.maxTokens : int64_t(capacity);
        session.reserve(int(std::min<int64_t>(capacity, int64_t(prompt.size()) + answer)));
        TokenSampler sampler(parameters, seed);
        std::vector<float> logits;
        const int step = std::max(1, parameters.prefillStepSize);
        for (size_t at = 0; at < prompt.size(); at += size_t(step))
            session.forward(prompt.data() + at, int(std::min(prompt.size() - at, size_t(step))), logits, &job->stop);
        std::vector<int> context = prompt;
        for (int produced = 0; !parameters.maxTokens || produced < *parameters.maxTokens; ++produced) {
            if (job->stop) break;
            const int token = sampler.next(logits, context);
            if (std::find(endTokens.begin(), endTokens.end(), token) != endTokens.end()) break;
            context.push_back(token);
            job->push(token);
            if (parameters.maxTokens && produced + 1 >= *parameters.maxTokens) break;
            if (session.position() >= capacity) break;  // the answer ends where the context does
            session.forward(&token, 1, logits, &job->stop);
        }
    } catch (const DecoderSession::Stopped&) {
    } catch (...) {
        failure = std::current_exception();
    }
    job->finish(failure);
}

// Turns tokens into text pieces; a piece that ends inside a character waits for the rest
// of its bytes.
class PieceDecoder {
public:
    explicit PieceDecoder(const ModelTokenizer& tokenizer) : m_tokenizer(tokenizer) {}
    QString add(const std::vector<int>& tokens, bool last) {
        for (int token : tokens) m_pending.append(token);
        if (m_pending.isEmpty()) return {};
        QString text = m_tokenizer.decode(m_pending, true);
        constexpr int kLongestCharacter = 4;  // tokens that may hold the bytes of one character
        if (!last && text.endsWith(QChar::ReplacementCharacter) && m_pending.size() < kLongestCharacter) return {};
        m_pending.clear();
        return text;
    }

private:
    const ModelTokenizer& m_tokenizer;
    QList<int> m_pending;
};

void checkSupported(const GenerationParameters& parameters) {
    if (parameters.kvBits) throw LocalModelError("unsupported: a quantised key-value cache");
    if (parameters.maxKVSize && *parameters.maxKVSize < 1)
        throw LocalModelError("the key-value cache size must be at least 1");
}

}  // namespace

CpuModelContainer::CpuModelContainer(std::shared_ptr<const DecoderModel> model,
                                     std::shared_ptr<ModelTokenizer> tokenizer, RowParallel& pool)
    : m_model(std::move(model)), m_tokenizer(std::move(tokenizer)), m_pool(pool) {
    m_endTokens = m_model->config().eosTokenIds;
    if (auto eos = m_tokenizer->eosToken())
        if (auto id = m_tokenizer->tokenToId(*eos)) m_endTokens.push_back(*id);
}

QCoro::AsyncGenerator<QString> CpuModelContainer::respond(QString instructions, GenerationParameters parameters,
                                                          QString prompt, CancellationToken cancellation) {
    checkSupported(parameters);
    const QList<QVariantMap> messages{
        {{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), instructions}},
        {{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}},
    };
    if (cancellation.isCancelled()) throw CancelledError{};

    auto job = std::make_shared<GenerationJob>();
    StopOnExit stopOnExit{job};
    const uint64_t seed = m_fixedSeed ? m_seed : std::random_device{}();
    std::thread(generate, job, m_model, &m_pool, std::shared_ptr<const ModelTokenizer>(m_tokenizer), messages, parameters,
                m_endTokens, seed)
        .detach();
    const CancellationToken::Subscription subscription = cancellation.onCancel([job] { job->requestStop(); });

    PieceDecoder decoder(*m_tokenizer);
    for (;;) {
        co_await GenerationJob::Next{job.get()};
        if (cancellation.isCancelled()) throw CancelledError{};
        GenerationJob::Batch batch = job->take();
        QString piece = decoder.add(batch.tokens, batch.finished);
        if (!piece.isEmpty()) co_yield piece;
        if (batch.error) std::rethrow_exception(batch.error);
        if (batch.finished) break;
    }
}
