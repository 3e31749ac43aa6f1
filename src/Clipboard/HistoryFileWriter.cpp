#include "Clipboard/HistoryFileWriter.h"

#include "Base/AppFolders.h"
#include "Base/AtomicFile.h"
#include "Platform/Logger.h"

QList<QByteArrayView> HistoryFileWriter::encode(const QList<ClipItem>& items) {
    const quint64 now = ++m_encodes;
    m_repeated.clear();
    m_lastEncoded = 0;
    QList<QByteArrayView> pieces;
    pieces.reserve(items.size() * 2 + 1);
    pieces.append("[");
    for (const ClipItem& clip : items) {
        if (pieces.size() > 1) pieces.append(",");
        auto kept = m_kept.find(clip.id);
        if (kept != m_kept.end() && kept->used == now) {
            // A second clip with an id already written: its record must not replace the first's.
            ++m_lastEncoded;
            m_repeated.append(kept->clip == clip ? kept->json : clip.encodeRecord());
            pieces.append(m_repeated.last());
            continue;
        }
        if (kept == m_kept.end()) {
            kept = m_kept.insert(clip.id, Kept{clip, clip.encodeRecord(), now});
            ++m_lastEncoded;
        } else if (!(kept->clip == clip)) {
            // Changed since it was encoded (equal fields give equal bytes).
            kept->clip = clip;
            kept->json = clip.encodeRecord();
            ++m_lastEncoded;
        }
        kept->used = now;
        pieces.append(kept->json);
    }
    pieces.append("]");
    m_kept.removeIf([now](const QHash<QUuid, Kept>::iterator& it) { return it->used != now; });  // removed clips
    return pieces;
}

bool HistoryFileWriter::write(QList<ClipItem> items, const QString& baseURL, const QString& manifestPath,
                              const Logger& logger) {
    if (!AppFolders::ensureFolder(baseURL)) {
        logger.error(QStringLiteral("Failed to save history: cannot create the folder %1").arg(baseURL));
        return false;
    }
    const QList<QByteArrayView> pieces = encode(items);
    items = {};
    const QString problem = AtomicFile::writePieces(manifestPath, pieces);
    if (!problem.isEmpty()) {
        logger.error(QStringLiteral("Failed to save history: %1").arg(problem));
        return false;
    }
    return true;
}

void HistoryFileWriter::adopt(const QList<ClipItem>& items, const QByteArray& file, const QList<QByteArrayView>& records) {
    m_kept.reserve(items.size());
    for (qsizetype i = 0; i < std::min(items.size(), records.size()); ++i) {
        const QByteArrayView record = records[i];
        if (record.isEmpty()) continue;
        Q_ASSERT(record.data() >= file.constData() && record.data() + record.size() <= file.constData() + file.size());
        m_kept.insert(items[i].id, Kept{items[i], record.toByteArray(), m_encodes});
    }
}
