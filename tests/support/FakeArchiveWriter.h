#pragma once

#include "Platform/ArchiveWriter.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

// An archive writer that keeps what it was asked to write. Each archive is a file at its path
// (refused when one is there, as a new archive is) listing the entry names, so the caller can
// move or show it; with `failure` set nothing is written and that is the reason. May be called
// from a worker.
class FakeArchiveWriter final : public ArchiveWriter {
public:
    struct Archive {
        QString path;
        QList<Entry> entries;
    };

    QString failure;

    QString write(const QString& path, const QList<Entry>& entries) override {
        if (!failure.isEmpty()) return failure;
        QFile file(path);
        if (file.exists()) return QStringLiteral("file already exists");
        if (!file.open(QIODevice::WriteOnly)) return file.errorString();
        for (const Entry& entry : entries) file.write(entry.name.toUtf8() + '\n');
        file.close();
        const QMutexLocker lock(&m_mutex);
        m_written.append({path, entries});
        return {};
    }

    QList<Archive> written() const {
        const QMutexLocker lock(&m_mutex);
        return m_written;
    }

private:
    mutable QMutex m_mutex;
    QList<Archive> m_written;
};
