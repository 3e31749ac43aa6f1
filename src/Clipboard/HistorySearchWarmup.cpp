#include "Clipboard/HistorySearchWarmup.h"

#include "Base/PoolTask.h"
#include "Clipboard/ClipGrouping.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/TextSignatureCache.h"

#include <QElapsedTimer>

#include <tuple>
#include <vector>

HistorySearchWarmup::HistorySearchWarmup(ClipboardHistoryStore& store, HistorySearchCaches& caches, QThreadPool& pool,
                                         QObject* parent)
    : QObject(parent), m_store(store), m_caches(caches), m_pool(pool) {}

HistorySearchWarmup::~HistorySearchWarmup() = default;

void HistorySearchWarmup::start() {
    if (m_started) return;
    m_started = true;
    connect(&m_store, &ClipboardHistoryStore::itemsChanged, this, &HistorySearchWarmup::schedule);
    schedule();
}

void HistorySearchWarmup::schedule() {
    m_warm = false;
    if (m_running) {
        m_queued = true;
        return;
    }
    m_running = true;
    pass(QPointer<HistorySearchWarmup>(this), m_store.items(), &m_caches, &m_pool);
}

QCoro::Task<> HistorySearchWarmup::pass(QPointer<HistorySearchWarmup> self, QList<ClipItem> items,
                                        HistorySearchCaches* caches, QThreadPool* pool) {
    // The worker holds its own copy of the list, so the texts it reads stay as they are.
    auto work = onPool(
        [items = std::move(items), caches] {
            QElapsedTimer timer;
            timer.start();
            std::vector<const QString*> texts;
            texts.reserve(size_t(items.size()));
            for (const ClipItem& clip : items) {
                if (const auto* text = clip.content.asText()) texts.push_back(&text->plain);
                else if (clip.ocrText) texts.push_back(&*clip.ocrText);
            }
            // The words first: their cache, too, holds the texts of the clips it knows, and
            // lets those of clips gone go before the signatures' sweep looks for them.
            const qsizetype tokenised = ClipGrouping::warmCache(items, *caches);
            const qsizetype signatures = caches->signatures().warm(texts);
            return std::make_tuple(signatures, tokenised, timer.elapsed());
        },
        pool);
    const auto [signatures, tokenised, elapsedMs] = co_await work;
    if (self) self->landed(signatures, tokenised, elapsedMs);
}

void HistorySearchWarmup::landed(qsizetype signatures, qsizetype tokenised, qint64 elapsedMs) {
    m_running = false;
    if (m_queued) {
        m_queued = false;
        schedule();
        return;
    }
    m_warm = true;
    if (signatures > 0 || tokenised > 0)
        m_logger.info(QStringLiteral("Search caches built for %1 texts and %2 clips in %3 ms")
                                                   .arg(signatures)
                                                   .arg(tokenised)
                                                   .arg(elapsedMs));
    Q_EMIT warmed();
}
