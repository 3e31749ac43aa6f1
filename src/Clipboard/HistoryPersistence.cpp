#include "Clipboard/HistoryPersistence.h"

#include "Base/StoreFile.h"
#include "Clipboard/HistoryFileReader.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <numeric>
#include <vector>

HistoryPersistence::HistoryPersistence(const QList<ClipItem>& items, QString baseURL, Clock& clock)
    : m_items(items), m_baseURL(std::move(baseURL)), m_clock(clock) {
    m_persistQueue.setMaxThreadCount(1);  // one write at a time, in the order queued
    m_persistQueue.setObjectName(QStringLiteral("ai.quillory.history-persist"));
}

HistoryPersistence::~HistoryPersistence() {
    m_pendingPersist.reset();
    m_persistDeadline.reset();
    m_persistQueue.waitForDone();
}

QString HistoryPersistence::manifestPath() const { return QDir(m_baseURL).filePath(QStringLiteral("history.json")); }

HistoryPersistence::Read HistoryPersistence::read() {
    Read out;
    bool copyFailed = false;
    out.items = load(manifestPath(), m_logger, &copyFailed, &out.decoded, &out.file, &out.records);
    if (copyFailed) {
        m_savesBlocked = true;
        m_logger.error(QStringLiteral("history.json unreadable and no copy could be saved; it will not be "
                                      "overwritten in this session"));
    }
    return out;
}

void HistoryPersistence::adopt(QList<ClipItem> loaded, QByteArray file, QList<QByteArrayView> records) {
    // The writer copies the records out of the file's bytes on the save queue, which alone touches it.
    m_persistQueue.start([this, loaded = std::move(loaded), file = std::move(file), records = std::move(records)] {
        m_writer.adopt(loaded, file, records);
    });
}

void HistoryPersistence::persist() {
    QPointer<HistoryPersistence> self(this);
    const auto save = [self] {
        if (self) self->persistNow();
    };
    m_pendingPersist = m_clock.schedule(kSaveDelaySeconds, save);
    if (!m_persistDeadline) m_persistDeadline = m_clock.schedule(kSaveDeadlineSeconds, save);
}

void HistoryPersistence::persistNow() {
    m_pendingPersist.reset();
    m_persistDeadline.reset();
    if (m_savesBlocked) return;
    bool queued = false;
    {
        QMutexLocker lock(&m_nextSaveLock);
        queued = m_nextSave.has_value();
        m_nextSave = m_items;  // a value copy: the queue never sees later changes
    }
    if (queued) return;  // the waiting write takes this list instead of its older one
    const QString base = m_baseURL;
    const QString manifest = manifestPath();
    const Logger logger = m_logger;
    m_persistQueue.start([this, base, manifest, logger] {
        // The destructor waits for this queue, so this is still there.
        QList<ClipItem> items;
        {
            QMutexLocker lock(&m_nextSaveLock);
            items = std::move(*m_nextSave);
            m_nextSave.reset();
        }
        m_writer.write(std::move(items), base, manifest, logger);
        m_completedWrites.fetch_add(1);
    });
}

void HistoryPersistence::flush() {
    if (m_pendingPersist) persistNow();
    m_persistQueue.waitForDone();
}

bool HistoryPersistence::write(const QList<ClipItem>& items, const QString& baseURL, const QString& manifestPath,
                               const Logger& logger) {
    return HistoryFileWriter().write(items, baseURL, manifestPath, logger);
}

QList<ClipItem> HistoryPersistence::load(const QString& manifestPath, const Logger& logger, bool* copyAsideFailed,
                                         bool* decoded, QByteArray* fileBytes, QList<QByteArrayView>* records) {
    if (records) records->clear();
    if (copyAsideFailed) *copyAsideFailed = false;
    if (decoded) *decoded = false;
    StoreFile file(manifestPath, QFileInfo(manifestPath).dir().filePath(QStringLiteral("history.corrupt.json")));
    bool readable = false;
    const std::optional<QByteArray> read = file.read(&readable);
    if (const QString note = file.leftoversNote(); !note.isEmpty()) logger.info(note);
    if (!read) return {};
    if (!readable) {
        // There but not openable is as bad as damaged, and not even a copy can be kept: the
        // file must outlive this session untouched.
        if (copyAsideFailed) *copyAsideFailed = true;
        return {};
    }
    const QByteArray& bytes = *read;
    QString reason;
    if (auto parsed = HistoryFileReader::read(bytes, &reason)) {
        if (decoded) *decoded = true;
        QList<ClipItem>& items = parsed->items;
        if (!std::is_sorted(items.cbegin(), items.cend(), ClipItem::comesBefore)) {
            // Sorted as the store sorts, with each clip's record moving along.
            std::vector<qsizetype> order(size_t(items.size()));
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                             [&](qsizetype a, qsizetype b) { return ClipItem::comesBefore(items[a], items[b]); });
            QList<ClipItem> sorted;
            QList<QByteArrayView> sortedRecords;
            sorted.reserve(items.size());
            sortedRecords.reserve(items.size());
            for (const qsizetype i : order) {
                sorted.append(std::move(items[i]));
                sortedRecords.append(parsed->records[i]);
            }
            items = std::move(sorted);
            parsed->records = std::move(sortedRecords);
        }
        if (records) *records = std::move(parsed->records);
        if (fileBytes) *fileBytes = bytes;
        return std::move(items);
    }
    const std::optional<QString> copy = file.setAside(bytes);
    if (!copy && copyAsideFailed) *copyAsideFailed = true;
    logger.error(QStringLiteral("history.json unreadable; saved a copy to %1").arg(copy.value_or(QString())));
    return {};
}
