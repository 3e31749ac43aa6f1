#include "Clipboard/HistoryFileWriter.h"

#include "Base/AppFolders.h"
#include "Base/AtomicFile.h"
#include "Platform/Logger.h"

QList<QByteArray> HistoryFileWriter::encode(const QList<ClipItem>& items) {
    static const QByteArray open = QByteArrayLiteral("[");
    static const QByteArray comma = QByteArrayLiteral(",");
    static const QByteArray close = QByteArrayLiteral("]");
    QHash<QUuid, Kept> next;
    next.reserve(items.size());
    QList<QByteArray> pieces;
    pieces.reserve(items.size() * 2 + 1);
    pieces.append(open);
    m_lastEncoded = 0;
    for (const ClipItem& clip : items) {
        if (pieces.size() > 1) pieces.append(comma);
        // Same id and equal in every field: its JSON is what it was.
        auto kept = m_kept.find(clip.id);
        if (kept != m_kept.end() && kept->clip == clip) {
            pieces.append(kept->json);
            next.insert(clip.id, *kept);
        } else {
            QByteArray json = clip.encodeRecord();
            ++m_lastEncoded;
            pieces.append(json);
            next.insert(clip.id, Kept{clip, std::move(json)});
        }
    }
    pieces.append(close);
    m_kept = std::move(next);  // a removed clip's record goes with this
    return pieces;
}

bool HistoryFileWriter::write(const QList<ClipItem>& items, const QString& baseURL, const QString& manifestPath,
                              const Logger& logger) {
    if (!AppFolders::ensureFolder(baseURL)) {
        logger.error(QStringLiteral("Failed to save history: cannot create the folder %1").arg(baseURL));
        return false;
    }
    const QString problem = AtomicFile::writePieces(manifestPath, encode(items));
    if (!problem.isEmpty()) {
        logger.error(QStringLiteral("Failed to save history: %1").arg(problem));
        return false;
    }
    return true;
}

void HistoryFileWriter::adopt(const QList<ClipItem>& items, const QList<QByteArray>& records) {
    for (qsizetype i = 0; i < std::min(items.size(), records.size()); ++i)
        if (!records[i].isEmpty()) m_kept.insert(items[i].id, Kept{items[i], records[i]});
}
