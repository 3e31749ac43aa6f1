#include "App/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr qint64 kMaxMessageBytes = 1 << 20;

// Holds an exclusive lock on a file beside the socket for as long as it lives, so two starts
// at the same moment take turns at connect-and-listen instead of both becoming the instance.
class StartLock {
public:
    explicit StartLock(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~StartLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int m_fd = -1;
};
}  // namespace

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent), m_key(std::move(key)) {
    // One per user session: the socket lives in the session's runtime folder (0700), or in a
    // per-user name in the temporary folder when there is none.
    if (!QDir::isAbsolutePath(m_key)) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        m_key = runtime.isEmpty() ? QDir(QDir::tempPath()).filePath(m_key + QStringLiteral("-") + QString::number(getuid()))
                                  : QDir(runtime).filePath(m_key);
    }
}

SingleInstance::~SingleInstance() = default;

QList<QUrl> SingleInstance::urlsFromArguments(const QStringList& arguments) {
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        if (argument.isEmpty()) continue;
        const QUrl url(argument);
        if (url.isValid() && url.scheme().size() > 1) {
            // QUrl lowers the scheme's letters; a link is ours only when written exactly so.
            if (!argument.startsWith(url.scheme() + QLatin1Char(':'))) continue;
            urls.append(url);
        } else {
            urls.append(QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
        }
    }
    return urls;
}

bool SingleInstance::claimOrHandOff(const QList<QUrl>& urls, int timeoutMs) {
    StartLock lock(m_key + QStringLiteral(".lock"));
    bool refused = false;
    {
        QLocalSocket socket;
        socket.connectToServer(m_key);
        if (socket.waitForConnected(timeoutMs)) {
            QByteArray message;
            for (const QUrl& url : urls) message += url.toEncoded() + '\n';
            socket.write(message);
            // All of it before leaving: a hand-off cut short would open only some of the links.
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(timeoutMs)) {
            }
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
            return false;
        }
        refused = socket.error() == QLocalSocket::ConnectionRefusedError;
    }
    // Only a name that refuses connections, checked while holding the lock, is left over from
    // a process that ended: a running instance's socket is never taken away.
    if (refused) QLocalServer::removeServer(m_key);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->listen(m_key);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    return true;
}

void SingleInstance::readConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        struct Message {
            QByteArray bytes;
            bool tooLarge = false;
        };
        auto message = std::make_shared<Message>();
        // A message over the cap is dropped whole: none of it is opened.
        auto take = [socket, message] {
            if (message->tooLarge) return;
            message->bytes += socket->readAll();
            if (message->bytes.size() > kMaxMessageBytes) {
                message->tooLarge = true;
                message->bytes.clear();
                socket->abort();
            }
        };
        connect(socket, &QLocalSocket::readyRead, socket, take);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, message, take] {
            take();
            socket->deleteLater();
            if (message->tooLarge) return;
            QList<QUrl> urls;
            for (const QByteArray& line : message->bytes.split('\n'))
                if (!line.trimmed().isEmpty()) urls.append(QUrl::fromEncoded(line.trimmed()));
            if (!urls.isEmpty()) Q_EMIT urlsHandedOver(urls);
        });
    }
}
