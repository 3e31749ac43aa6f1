#pragma once

#include "Clipboard/ClipItem.h"
#include "Clipboard/HistoryFileWriter.h"
#include "Base/Clock.h"
#include "Platform/Logger.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

// "history.json" of one history: reads it at the start, and saves the live list on a serial
// background queue, debounced. Lives on the main thread beside the list it saves.
class HistoryPersistence : public QObject {
    Q_OBJECT
public:
    static constexpr double kSaveDelaySeconds = 0.25;
    // A run of changes closer together than the delay still saves this long after its first.
    static constexpr double kSaveDeadlineSeconds = 2.0;

    // What reading the file gave.
    struct Read {
        QList<ClipItem> items;
        bool decoded = false;  // a stored list was read and understood (not absent, not corrupt)
        QByteArray file;       // the file's bytes, which `records` views
        QList<QByteArrayView> records;
    };

    // Saves `items` (the history's live list, which outlives this) under `baseURL`.
    HistoryPersistence(const QList<ClipItem>& items, QString baseURL, Clock& clock);
    ~HistoryPersistence() override;

    // Reads the history file. An unreadable one that could not be copied aside blocks every
    // save of this session, so that it is never overwritten.
    Read read();
    // The records read stand in for encoding their clips at the first save (a clip changed
    // since it was read no longer matches its record); an empty view stands for none.
    void adopt(QList<ClipItem> loaded, QByteArray file, QList<QByteArrayView> records);

    // `persist` debounces by 0.25 s, but never past 2 s after the first unsaved change, so
    // copying faster than the delay still reaches the disk; `persistNow` queues a write at once;
    // `flush` runs a pending save and waits until every queued write has finished.
    void persist();
    void persistNow();
    void flush();
    bool hasPendingSave() const { return bool(m_pendingPersist); }
    // History file writes that completed in this run (successful or not).
    int completedWrites() const { return m_completedWrites.load(); }
    // False after an unreadable "history.json" could not be copied aside: it is then never overwritten.
    bool savesAllowed() const { return !m_savesBlocked; }

    // `decoded` tells whether a stored list was read and understood (not absent, not corrupt).
    // `records`, when given, gets per clip its bytes in the file (a view into `fileBytes`) when they
    // are exactly what saving it again would write, else an empty view; `fileBytes` keeps those bytes.
    static QList<ClipItem> load(const QString& manifestPath, const Logger& logger, bool* copyAsideFailed = nullptr,
                                bool* decoded = nullptr, QByteArray* fileBytes = nullptr,
                                QList<QByteArrayView>* records = nullptr);
    // Writes the whole list, encoding every clip.
    static bool write(const QList<ClipItem>& items, const QString& baseURL, const QString& manifestPath,
                      const Logger& logger);

private:
    QString manifestPath() const;

    const QList<ClipItem>& m_items;
    QString m_baseURL;
    Clock& m_clock;
    Logger m_logger{QStringLiteral("history")};
    std::unique_ptr<ClockTimer> m_pendingPersist;
    std::unique_ptr<ClockTimer> m_persistDeadline;  // 2 s after the first change not yet saved
    QThreadPool m_persistQueue;
    // Touched only by the save queue: each clip's JSON from the last write.
    HistoryFileWriter m_writer;
    // The list the next queued write saves; a newer save replaces it while that write waits.
    QMutex m_nextSaveLock;
    std::optional<QList<ClipItem>> m_nextSave;
    bool m_savesBlocked = false;
    std::atomic<int> m_completedWrites{0};
};
