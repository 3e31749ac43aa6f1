#pragma once

#include "Clipboard/ClipItem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

class Logger;

// Writes "history.json" from each clip's JSON as the previous write left it: only a clip that
// differs from what was encoded for it then is encoded again, so a copy costs its own clip, not
// the whole history. The bytes are exactly those of ClipItem::encodeList. Not thread-safe: one
// thread at a time (the store's save queue).
class HistoryFileWriter {
public:
    // The file as pieces in order ("[", records joined by ",", "]"); keeps the records for the
    // next call. The views hold until the next call.
    QList<QByteArrayView> encode(const QList<ClipItem>& items);
    // Encodes and replaces the file atomically, creating `baseURL`; logs and gives false on
    // failure. The list is let go of before the disk is waited on, so the store that shares it
    // can change its own without copying it.
    bool write(QList<ClipItem> items, const QString& baseURL, const QString& manifestPath, const Logger& logger);
    // Records known to be what encoding these clips gives (read back from a file in this
    // writer's format: views into `file`, an empty view for a clip without one), so the first
    // write after a start need not encode them.
    void adopt(const QList<ClipItem>& items, const QByteArray& file, const QList<QByteArrayView>& records);

    qsizetype keptRecords() const { return m_kept.size(); }
    // Records encoded by the last `encode` (the rest came from the previous write).
    qsizetype lastEncoded() const { return m_lastEncoded; }

private:
    struct Kept {
        ClipItem clip;  // as encoded; shares its texts with the store's copy
        QByteArray json;
        quint64 used = 0;  // the last encode that wrote it
    };
    QHash<QUuid, Kept> m_kept;
    quint64 m_encodes = 0;
    QList<QByteArray> m_repeated;  // records of clips whose id came twice in one list
    qsizetype m_lastEncoded = 0;
};
