#pragma once

#include "Base/CancellationToken.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QNetworkAccessManager;

// Our client of the public model hub's HTTP interface: lists the files of one repository
// revision, keeps those matching the patterns, and downloads them into a snapshot folder
// inside its cache folder, a bounded number at a time, resuming partial files.
// Failures throw ProviderError with a sentence for the user; a cancelled token throws
// CancelledError. Main thread only.
class ModelHubClient {
public:
    static constexpr const char* kDefaultEndpoint = "https://huggingface.co";

    struct FileEntry {
        QString path;  // relative to the repository root
        qint64 size = 0;
    };
    struct Progress {
        qint64 completedBytes = 0;
        qint64 totalBytes = 0;
        int completedFiles = 0;
        int totalFiles = 0;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    // The endpoint is the hub's base address; tests point it at a server of their own.
    explicit ModelHubClient(QString cacheFolder, QUrl endpoint = QUrl(QString::fromLatin1(kDefaultEndpoint)));
    ~ModelHubClient();

    // "owner/name" with letters, digits, ".", "_" and "-" in each half.
    static bool isValidRepositoryId(const QString& id);
    // Shell-style file-name patterns ("*" also crosses "/").
    static bool matches(const QString& path, const QStringList& patterns);
    // A listing path that stays below the snapshot folder: relative, no "." or ".." segments.
    static bool isSafeRelativePath(const QString& path);

    QString snapshotFolder(const QString& repository, const QString& revision) const;

    QCoro::Task<QList<FileEntry>> listFiles(QString repository, QString revision, CancellationToken cancellation);

    // Downloads the matching files of the revision and gives back the snapshot folder.
    QCoro::Task<QString> snapshot(QString repository, QString revision, QStringList patterns, int maxParallel,
                                  ProgressHandler progress, CancellationToken cancellation);

    // Seconds without data after which a transfer fails.
    void setTransferTimeout(int seconds) { m_transferTimeoutMs = seconds * 1000; }

private:
    struct Run;
    QCoro::Task<> downloadFile(QNetworkAccessManager& network, Run& run, FileEntry entry);

    QString m_cacheFolder;
    QUrl m_endpoint;
    std::unique_ptr<QNetworkAccessManager> m_network;
    int m_transferTimeoutMs = 60000;
};
