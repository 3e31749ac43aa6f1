#include "Clipboard/HistoryOCRQueue.h"

#include "Base/PoolTask.h"
#include "Clipboard/ClipboardHistoryStore.h"

#include <QFile>

HistoryOCRQueue::HistoryOCRQueue(ClipboardHistoryStore& store, ImageTextExtractor extractor, QObject* parent)
    : QObject(parent), m_store(&store), m_extractor(std::move(extractor)) {
    connect(&store, &ClipboardHistoryStore::imageRecorded, this,
            [this](const QUuid& id, const QString& path, const QByteArray& png) { schedule({{id, path, png}}); });
    QList<Job> jobs;
    for (const ClipItem& clip : store.items())
        if (clip.content.asImage() && !clip.ocrText) jobs.append({clip.id, *store.imageURL(clip), {}});
    schedule(std::move(jobs));
}

HistoryOCRQueue::~HistoryOCRQueue() = default;

void HistoryOCRQueue::schedule(QList<Job> jobs) {
    if (!m_extractor || jobs.isEmpty()) return;
    const QUuid token = QUuid::createUuid();
    m_batches.insert(token);
    runBatch(QPointer<HistoryOCRQueue>(this), std::move(jobs), m_extractor, token);
}

QCoro::Task<> HistoryOCRQueue::runBatch(QPointer<HistoryOCRQueue> self, QList<Job> jobs, ImageTextExtractor extractor,
                                        QUuid token) {
    for (Job& job : jobs) {
        QByteArray png = job.png;
        if (png.isEmpty()) {
            const QString path = job.path;
            auto reading = [path] {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            auto read = onPool(std::move(reading));
            png = co_await read;
        }
        if (png.isEmpty()) continue;  // tried again at the next start
        auto recognising = extractor(png);
        const std::optional<QString> text = co_await recognising;
        if (!self) co_return;
        if (!self->m_store) break;  // the history is gone, and its clips with it
        if (text) self->m_store->setOCRText(*text, job.id);
    }
    if (self) self->m_batches.remove(token);
}
