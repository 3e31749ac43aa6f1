#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Writes ZIP archives. An entry whose name ends in "/" is a folder.
class ArchiveWriter {
public:
    struct Entry {
        QString name;
        QByteArray bytes;
        // When set, the entry is this file instead of `bytes`, read (with its time) as the
        // archive is written.
        QString file;
        // The Unix type and permissions the entry keeps (S_IFREG | 0755 for a program that
        // runs once unpacked); 0 leaves the writer's own.
        quint32 unixMode = 0;
    };
    virtual ~ArchiveWriter() = default;
    // Writes a new archive at `path` (which must not exist); empty on success, else the reason.
    virtual QString write(const QString& path, const QList<Entry>& entries) = 0;
};
