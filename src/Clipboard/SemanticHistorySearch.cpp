#include "Clipboard/SemanticHistorySearch.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "Base/PoolTask.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"

#include <QDir>

SemanticHistorySearch::SemanticHistorySearch(std::unique_ptr<TextEmbedder> embedder, const QString& indexPath,
                                             Clock& clock, UserDefaults& defaults, TextSignatureCache& signatures,
                                             QObject* parent)
    : QObject(parent),
      m_embedder(std::move(embedder)),
      m_index(std::make_unique<ClipEmbeddingIndex>(indexPath, m_embedder->modelID(), clock)),
      m_clock(clock),
      m_defaults(defaults),
      m_signatures(signatures) {
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(kSettingKey)) settingDidChange();
    });
}

SemanticHistorySearch::~SemanticHistorySearch() = default;

bool SemanticHistorySearch::isEnabled() const {
    return m_defaults.boolean(QLatin1String(kSettingKey));
}

void SemanticHistorySearch::start(ClipboardHistoryStore& store) {
    if (m_store) disconnect(m_store, nullptr, this, nullptr);
    m_store = &store;
    // The items count as changed at once, so a pass follows a quiet second after the start.
    auto debounce = [this] {
        m_debounce = m_clock.schedule(kDebounceSeconds, [this] {
            if (m_store) scheduleReconcile(m_store->items());
        });
    };
    connect(&store, &ClipboardHistoryStore::itemsChanged, this, debounce);
    debounce();
    if (isEnabled()) scheduleReconcile(store.items());
}

void SemanticHistorySearch::settingDidChange() {
    if (isEnabled() && m_store) scheduleReconcile(m_store->items());
}

void SemanticHistorySearch::scheduleReconcile(QList<ClipItem> items) {
    if (m_reconcileTask.isRunning()) {
        m_reconcileQueued = true;
        return;
    }
    const CancellationToken token = m_reconcileTask.start();
    reconcile(QPointer<SemanticHistorySearch>(this), std::move(items), token);
}

void SemanticHistorySearch::reconcileFinished(const CancellationToken& token, qsizetype clips) {
    m_reconcileTask.finished(token);
    ++m_completedPasses;
    m_logger.info(QStringLiteral("Meaning index pass over %1 clips finished").arg(clips));
    if (m_reconcileQueued) {
        m_reconcileQueued = false;
        if (m_store) scheduleReconcile(m_store->items());
    }
}

QCoro::Task<> SemanticHistorySearch::reconcile(QPointer<SemanticHistorySearch> self, QList<ClipItem> items,
                                               CancellationToken token) {
    ClipEmbeddingIndex::Plan plan;
    {
        auto snapshotting = self->m_index->snapshot();
        const ClipEmbeddingIndex::VectorStore existing = co_await snapshotting;
        if (!self) co_return;
        QSet<QString> hashes;
        hashes.reserve(existing.size());
        for (auto it = existing.keyBegin(); it != existing.keyEnd(); ++it) hashes.insert(*it);
        plan = ClipEmbeddingIndex::embeddingPlan(items, hashes, kClipTextLimit);
    }
    // Pruned whatever the setting, so vectors of deleted clips leave the file in any case.
    auto pruning = self->m_index->prune(plan.keep);
    co_await pruning;
    for (const ClipEmbeddingIndex::PlanEntry& entry : plan.toEmbed) {
        if (!self || !self->isEnabled() || token.isCancelled()) break;
        auto embedding = self->m_embedder->embed(entry.text);
        const std::optional<ClipVector> vector = co_await embedding;
        if (!self) co_return;
        if (!vector) continue;  // still missing from the index, so tried again in a later pass
        auto storing = self->m_index->setVector(*vector, entry.hash);
        co_await storing;
    }
    if (self) self->reconcileFinished(token, items.size());
}

QCoro::Task<std::optional<QList<ClipItem>>> SemanticHistorySearch::rank(QString query, QList<ClipItem> items,
                                                                        std::vector<bool> searchHits) {
    if (!isEnabled()) co_return std::nullopt;
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(query);
    if (trimmed.isEmpty()) co_return std::nullopt;
    const QPointer<SemanticHistorySearch> self(this);
    auto embedding = m_embedder->embed(TextUtil::prefixCharacters(trimmed, kQueryTextLimit));
    std::optional<ClipVector> queryVector = co_await embedding;
    if (!self) co_return std::nullopt;
    auto snapshotting = m_index->snapshot();
    ClipEmbeddingIndex::VectorStore vectors = co_await snapshotting;
    if (!self) co_return std::nullopt;
    auto job = [items = std::move(items), trimmed, queryVector = std::move(queryVector), vectors = std::move(vectors),
                searchHits = std::move(searchHits), now = m_clock.now(), signatures = &m_signatures] {
        return SemanticSearchRanking::rank(items, trimmed, queryVector, vectors, now, *signatures, searchHits);
    };
    auto ranking = onPool(std::move(job));
    QList<ClipItem> ranked = co_await ranking;
    co_return ranked;
}
