#pragma once

#include "Clipboard/TextEmbedder.h"
#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Platform/SentenceEmbedding.h"

#include <QDateTime>
#include <QFuture>

#include <memory>

// The sentence embedder over the embedding layer. The model is prepared before the first
// embedding; a failed preparation holds for a minute (the server may be started, or the model
// pulled, after us), then the next embedding prepares again. Each kind of failure is logged
// once. Runs on the main thread; waiting on the server never blocks it.
class ContextualTextEmbedder final : public TextEmbedder {
public:
    enum class State { idle, ready, failed };
    static constexpr double kRetrySeconds = 60;

    ContextualTextEmbedder(std::unique_ptr<SentenceEmbedding> embedding, Clock& clock);
    ~ContextualTextEmbedder() override;

    QString modelID() const override { return m_modelID; }
    QCoro::Task<std::optional<ClipVector>> embed(QString text) override;

    State state() const { return m_state; }

private:
    QCoro::Task<bool> ensureReady();
    QCoro::Task<bool> prepare();

    QString m_modelID;
    std::unique_ptr<SentenceEmbedding> m_embedding;
    Clock& m_clock;
    State m_state = State::idle;
    QDateTime m_failedAt;
    std::optional<QFuture<bool>> m_preparing;  // the preparation under way, which later calls join
    std::size_t m_dimension = 0;               // the length of the first vector the model gave
    bool m_loggedAssets = false;
    bool m_loggedLoad = false;
    Logger m_logger{QStringLiteral("embeddings")};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
