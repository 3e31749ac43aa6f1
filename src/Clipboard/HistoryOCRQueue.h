#pragma once

#include "Clipboard/ClipItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ClipboardHistoryStore;

// Recognises the text of the history's image clips in the background: at once every image
// clip still without recognised text, then each new image clip right after it is recorded.
// An empty text counts as done; an image file that cannot be read is tried again at the next
// start. Lives on the main thread.
class HistoryOCRQueue : public QObject {
    Q_OBJECT
public:
    // Text recognition of an image's PNG bytes.
    using ImageTextExtractor = std::function<QCoro::Task<std::optional<QString>>(QByteArray)>;

    HistoryOCRQueue(ClipboardHistoryStore& store, ImageTextExtractor extractor, QObject* parent = nullptr);
    ~HistoryOCRQueue() override;

    // Batches still running.
    int runningBatches() const { return int(m_batches.size()); }

private:
    struct Job {
        QUuid id;
        QString path;
        QByteArray png;  // in hand for a clip just recorded; else read from `path`
    };
    void schedule(QList<Job> jobs);
    static QCoro::Task<> runBatch(QPointer<HistoryOCRQueue> self, QList<Job> jobs, ImageTextExtractor extractor,
                                  QUuid token);

    QPointer<ClipboardHistoryStore> m_store;
    ImageTextExtractor m_extractor;
    QSet<QUuid> m_batches;
};
