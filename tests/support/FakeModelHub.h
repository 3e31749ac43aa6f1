#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

// A model hub of our own on 127.0.0.1 for the download tests: it lists one repository
// revision ("/api/models/<repo>/revision/<rev>") and serves its files
// ("/<repo>/resolve/<rev>/<path>") with Range support, failing, stalled or slow files, and
// listed sizes that differ from what it serves. One request per connection.
class FakeModelHub {
public:
    struct File {
        QByteArray content;
        std::optional<qint64> listedSize;  // what the listing claims; default: the real size
        bool fail = false;                 // answers 500
        bool stall = false;                // sends half the body, then waits for releaseStalled()
        int chunkDelayMs = 0;              // sends 16 KiB every this many milliseconds
        bool ignoreRange = false;          // answers 200 with the whole file even to a Range request
    };

    FakeModelHub(QString repository, QString revision);
    ~FakeModelHub();

    bool start();
    QUrl endpoint() const;

    void setFile(const QString& path, File file);
    void addFile(const QString& path, QByteArray content) { setFile(path, File{std::move(content)}); }
    File& file(const QString& path) { return m_files[path]; }
    // A listing entry with nothing behind it (e.g. a path from outside the repository).
    void addListingOnly(const QString& path, qint64 size) { m_listingOnly.append({path, size}); }
    void setListingStatus(int status) { m_listingStatus = status; }

    // Lets every stalled reply send the rest of its body.
    void releaseStalled();

    QStringList requestedPaths() const { return m_requested; }
    // The Range header of each file request, in order ("" when none).
    QList<QByteArray> ranges(const QString& path) const { return m_ranges.value(path); }
    int maxConcurrentFiles() const { return m_maxConcurrent; }
    int stalledReplies() const;

private:
    struct Reply;
    void onConnection();
    void handle(QTcpSocket* socket, const QByteArray& head);
    void pump(Reply* reply);
    void finishReply(Reply* reply);

    QString m_repository;
    QString m_revision;
    QTcpServer m_server;
    QHash<QString, File> m_files;
    QStringList m_fileOrder;
    QList<QPair<QString, qint64>> m_listingOnly;
    int m_listingStatus = 200;
    QStringList m_requested;
    QHash<QString, QList<QByteArray>> m_ranges;
    std::vector<std::unique_ptr<Reply>> m_replies;
    int m_active = 0;
    int m_maxConcurrent = 0;
};
