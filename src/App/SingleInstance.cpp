#include "App/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {
constexpr qint64 kMaxMessageBytes = 1 << 20;
}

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
            urls.append(url);
        } else {
            urls.append(QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
        }
    }
    return urls;
}

bool SingleInstance::claimOrHandOff(const QList<QUrl>& urls, int timeoutMs) {
    {
        QLocalSocket socket;
        socket.connectToServer(m_key);
        if (socket.waitForConnected(timeoutMs)) {
            QByteArray message;
            for (const QUrl& url : urls) message += url.toEncoded() + '\n';
            socket.write(message);
            socket.waitForBytesWritten(timeoutMs);
            socket.disconnectFromServer();
            return false;
        }
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_key)) {
        // Nobody answered, so the name is left over from a process that ended: take it over.
        QLocalServer::removeServer(m_key);
        m_server->listen(m_key);
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    return true;
}

void SingleInstance::readConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > kMaxMessageBytes) socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            socket->deleteLater();
            QList<QUrl> urls;
            for (const QByteArray& line : buffer->split('\n'))
                if (!line.trimmed().isEmpty()) urls.append(QUrl::fromEncoded(line.trimmed()));
            if (!urls.isEmpty() && onOpenURLs) onOpenURLs(urls);
        });
    }
}
