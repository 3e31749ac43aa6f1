#include "Clipboard/ContextualTextEmbedder.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <cmath>

ContextualTextEmbedder::ContextualTextEmbedder(std::unique_ptr<SentenceEmbedding> embedding, Clock& clock)
    : m_modelID(embedding->modelID()), m_embedding(std::move(embedding)), m_clock(clock) {}

ContextualTextEmbedder::~ContextualTextEmbedder() { *m_alive = false; }

QCoro::Task<bool> ContextualTextEmbedder::ensureReady() {
    if (m_state == State::ready) co_return true;
    if (m_state == State::failed) {
        if (m_failedAt.msecsTo(m_clock.now()) < qint64(kRetrySeconds * 1000)) co_return false;
        m_state = State::idle;
    }
    if (m_preparing) {
        const QFuture<bool> joined = *m_preparing;
        co_return co_await joined;
    }
    co_return co_await prepare();
}

QCoro::Task<bool> ContextualTextEmbedder::prepare() {
    QPromise<bool> promise;
    m_preparing = promise.future();
    promise.start();
    const std::shared_ptr<bool> alive = m_alive;
    const SentenceEmbedding::Preparation result = co_await m_embedding->prepare();
    if (!*alive) co_return false;
    using Outcome = SentenceEmbedding::Preparation::Outcome;
    if (result.outcome == Outcome::ready) {
        m_state = State::ready;
    } else {
        m_state = State::failed;
        m_failedAt = m_clock.now();
        if (result.outcome == Outcome::assetsUnavailable && !m_loggedAssets) {
            m_loggedAssets = true;
            m_logger.info(QStringLiteral("Contextual embedding assets unavailable (%1)").arg(result.reason));
        } else if (result.outcome == Outcome::loadFailed && !m_loggedLoad) {
            m_loggedLoad = true;
            m_logger.error(QStringLiteral("Failed to load contextual embedding: %1").arg(result.reason));
        }
    }
    const bool usable = m_state == State::ready;
    m_preparing.reset();
    promise.addResult(usable);
    promise.finish();
    co_return usable;
}

QCoro::Task<std::optional<ClipVector>> ContextualTextEmbedder::embed(QString text) {
    if (text.isEmpty()) co_return std::nullopt;
    const std::shared_ptr<bool> alive = m_alive;
    if (!co_await ensureReady()) co_return std::nullopt;
    if (!*alive) co_return std::nullopt;
    const std::optional<std::vector<double>> pooled = co_await m_embedding->embed(text);
    if (!*alive || !pooled || pooled->empty()) co_return std::nullopt;
    // The server's one pooled vector stands for the mean of the token vectors.
    if (m_dimension == 0) m_dimension = pooled->size();
    if (pooled->size() != m_dimension) co_return std::nullopt;
    ClipVector narrowed;
    narrowed.reserve(pooled->size());
    for (const double element : *pooled) {
        const float narrow = float(element);
        if (!std::isfinite(narrow)) co_return std::nullopt;
        narrowed.push_back(narrow);
    }
    co_return ClipVectorMath::normalized(narrowed);
}
