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
    };
    virtual ~ArchiveWriter() = default;
    // Writes a new archive at `path` (which must not exist); empty on success, else the reason.
    virtual QString write(const QString& path, const QList<Entry>& entries) = 0;
};
