#pragma once

#include "Platform/AtomicFile.h"
#include "Platform/CloudFolder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

// A sync folder inside a test's own folder: statuses come from a table (none otherwise),
// download requests are recorded, and writes can be made to fail.
class FakeCloudFolder final : public CloudFolder {
public:
    explicit FakeCloudFolder(QString home) : m_home(std::move(home)) {}

    std::optional<QString> syncFolder() const override {
        if (!available) return std::nullopt;
        return QDir(m_home).filePath(QStringLiteral("Quillory Sync"));
    }
    DownloadStatus downloadStatus(const QString& path) override { return statuses.value(path, DownloadStatus::none); }
    void startDownloading(const QString& path) override { downloads << path; }
    QString write(const QString& path, const QByteArray& bytes) override {
        if (!failWrites.isEmpty()) return failWrites;
        return AtomicFile::write(path, bytes);
    }

    bool remove(const QString& path) override {
        if (undeletable.contains(path)) return false;
        return QFile::remove(path);
    }

    bool available = true;
    QSet<QString> undeletable;
    QHash<QString, DownloadStatus> statuses;
    QStringList downloads;
    QString failWrites;  // when set, every write fails with this reason

private:
    QString m_home;
};
