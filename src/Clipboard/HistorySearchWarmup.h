#pragma once

#include "Clipboard/ClipItem.h"
#include "Platform/Logger.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

class ClipboardHistoryStore;
class HistorySearchCaches;
class QThreadPool;

// Builds the history's search caches (text signatures, the grouping's words) on a worker as
// soon as the history is there, and again after each change of it: new clips get theirs, and
// the entries of clips gone are dropped. So the picker's first keystroke finds them built and
// costs what a later one does. A search that comes first still builds what it lacks itself.
// One pass at a time; changes during a pass queue one more. Lives on the main thread.
class HistorySearchWarmup : public QObject {
    Q_OBJECT
public:
    // `caches` are the ones the picker reads; `pool` runs the passes (the coordinator gives a
    // one-thread, low-priority queue).
    HistorySearchWarmup(ClipboardHistoryStore& store, HistorySearchCaches& caches, QThreadPool& pool,
                        QObject* parent = nullptr);
    ~HistorySearchWarmup() override;

    // Warms the history as it is now and follows its changes from here on.
    void start();
    // True when the last pass covered the history as it is now.
    bool isWarm() const { return m_warm; }

Q_SIGNALS:
    // A pass landed and the history did not change while it ran.
    void warmed();

private:
    void schedule();
    void landed(qsizetype signatures, qsizetype tokenised, qint64 elapsedMs);
    static QCoro::Task<> pass(QPointer<HistorySearchWarmup> self, QList<ClipItem> items, HistorySearchCaches* caches,
                              QThreadPool* pool);

    ClipboardHistoryStore& m_store;
    HistorySearchCaches& m_caches;
    QThreadPool& m_pool;
    bool m_started = false;
    bool m_running = false;
    bool m_queued = false;
    bool m_warm = false;
    Logger m_logger{QStringLiteral("history")};
};
