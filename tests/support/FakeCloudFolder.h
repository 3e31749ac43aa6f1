#pragma once

#include "Platform/CloudFolder.h"
#include "Platform/FolderHandle.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>

// A sync folder inside a test's own folder: statuses come from a table (none otherwise),
// download requests are recorded, and writes and deletions (by path) can be made to fail.
class FakeCloudFolder final : public CloudFolder {
public:
    explicit FakeCloudFolder(QString home) : m_home(std::move(home)) {}

    std::optional<QString> syncFolder() const override {
        if (!available) return std::nullopt;
        return QDir(m_home).filePath(QStringLiteral("Quillory Sync"));
    }
    DownloadStatus downloadStatus(const QString& path) override {
        if (onDownloadStatus) onDownloadStatus(path);
        return statuses.value(path, DownloadStatus::none);
    }
    void startDownloading(const QString& path) override { downloads << path; }
    QString write(const FolderHandle& folder, const QString& name, const QByteArray& bytes) override {
        if (!failWrites.isEmpty()) return failWrites;
        return folder.write(name, bytes);
    }

    bool remove(const FolderHandle& folder, const QString& name) override {
        if (undeletable.contains(folder.filePath(name))) return false;
        return folder.remove(name);
    }

    bool available = true;
    QSet<QString> undeletable;
    QHash<QString, DownloadStatus> statuses;
    QStringList downloads;
    QString failWrites;  // when set, every write fails with this reason
    // Called as a scan asks for a file's status, in the middle of its look at the file.
    std::function<void(const QString& path)> onDownloadStatus;

private:
    QString m_home;
};
