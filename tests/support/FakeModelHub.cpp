#include "support/FakeModelHub.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

struct FakeModelHub::Reply {
    QTcpSocket* socket = nullptr;
    QByteArray body;
    qint64 sent = 0;
    qint64 stallAt = -1;   // stop at this offset until released
    int chunkDelayMs = 0;
    bool counted = false;  // a file download counted in m_active
    bool waiting = false;  // a delayed chunk is scheduled
    bool done = false;
};

FakeModelHub::FakeModelHub(QString repository, QString revision)
    : m_repository(std::move(repository)), m_revision(std::move(revision)) {
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onConnection(); });
}

FakeModelHub::~FakeModelHub() {
    m_server.close();
    for (auto& reply : m_replies)
        if (reply->socket) reply->socket->abort();
}

bool FakeModelHub::start() { return m_server.listen(QHostAddress::LocalHost, 0); }

QUrl FakeModelHub::endpoint() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

void FakeModelHub::setFile(const QString& path, File file) {
    if (!m_files.contains(path)) m_fileOrder.append(path);
    m_files.insert(path, std::move(file));
}

int FakeModelHub::stalledReplies() const {
    int n = 0;
    for (const auto& r : m_replies)
        if (!r->done && r->stallAt >= 0 && r->sent >= r->stallAt) ++n;
    return n;
}

void FakeModelHub::releaseStalled() {
    for (auto& r : m_replies) {
        if (r->done || r->stallAt < 0) continue;
        r->stallAt = -1;
        pump(r.get());
    }
}

void FakeModelHub::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray head = buffer->left(end);
            buffer->clear();
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            handle(socket, head);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

namespace {
QByteArray statusLine(int status) {
    switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 206: return "HTTP/1.1 206 Partial Content\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 416: return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default: return "HTTP/1.1 " + QByteArray::number(status) + " Error\r\n";
    }
}
}  // namespace

void FakeModelHub::handle(QTcpSocket* socket, const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    const QString target = QUrl::fromPercentEncoding(request.value(1));
    QByteArray range;
    for (const QByteArray& line : lines.mid(1)) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "range") range = line.mid(colon + 1).trimmed();
    }
    QString path = target;
    const int query = path.indexOf(QLatin1Char('?'));
    if (query >= 0) path = path.left(query);
    m_requested.append(path);

    auto reply = std::make_unique<Reply>();
    reply->socket = socket;
    int status = 404;
    QByteArray headers;
    QByteArray body;

    const QString listing = QStringLiteral("/api/models/%1/revision/%2").arg(m_repository, m_revision);
    const QString filePrefix = QStringLiteral("/%1/resolve/%2/").arg(m_repository, m_revision);
    if (path == listing) {
        status = m_listingStatus;
        if (status == 200) {
            nlohmann::json siblings = nlohmann::json::array();
            for (const QString& name : m_fileOrder) {
                const File& f = m_files[name];
                siblings.push_back({{"rfilename", name.toStdString()}, {"size", f.listedSize.value_or(f.content.size())}});
            }
            for (const auto& [name, size] : m_listingOnly)
                siblings.push_back({{"rfilename", name.toStdString()}, {"size", size}});
            body = QByteArray::fromStdString(
                nlohmann::json{{"id", m_repository.toStdString()}, {"sha", m_revision.toStdString()}, {"siblings", siblings}}.dump());
            headers += "Content-Type: application/json\r\n";
        }
    } else if (path.startsWith(filePrefix) && m_files.contains(path.mid(filePrefix.size()))) {
        const QString name = path.mid(filePrefix.size());
        const File& f = m_files[name];
        m_ranges[name].append(range);
        reply->counted = true;
        m_maxConcurrent = std::max(m_maxConcurrent, ++m_active);
        if (f.fail) {
            status = 500;
        } else {
            qint64 from = 0;
            if (range.startsWith("bytes=") && !f.ignoreRange) from = range.mid(6, range.indexOf('-') - 6).toLongLong();
            if (from >= f.content.size() && from > 0) {
                status = 416;
                headers += "Content-Range: bytes */" + QByteArray::number(f.content.size()) + "\r\n";
            } else {
                status = from > 0 ? 206 : 200;
                body = f.content.mid(from);
                if (status == 206)
                    headers += "Content-Range: bytes " + QByteArray::number(from) + "-" +
                               QByteArray::number(f.content.size() - 1) + "/" + QByteArray::number(f.content.size()) + "\r\n";
                if (f.stall) reply->stallAt = body.size() / 2;
                reply->chunkDelayMs = f.chunkDelayMs;
            }
        }
    }

    QByteArray out = statusLine(status) + headers + "Content-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n";
    socket->write(out);
    reply->body = std::move(body);
    Reply* raw = reply.get();
    m_replies.push_back(std::move(reply));
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, raw] { pump(raw); });
    QObject::connect(socket, &QObject::destroyed, &m_server, [this, raw] {
        raw->socket = nullptr;
        finishReply(raw);
    });
    pump(raw);
}

void FakeModelHub::pump(Reply* r) {
    if (r->done || !r->socket || r->waiting) return;
    constexpr qint64 kWindow = 4 << 20;
    while (r->sent < r->body.size() && r->socket->bytesToWrite() < kWindow) {
        if (r->stallAt >= 0 && r->sent >= r->stallAt) return;
        qint64 n = std::min<qint64>(r->body.size() - r->sent, r->chunkDelayMs > 0 ? 16 * 1024 : 1 << 20);
        if (r->stallAt >= 0) n = std::min(n, r->stallAt - r->sent);
        r->socket->write(r->body.constData() + r->sent, n);
        r->sent += n;
        if (r->chunkDelayMs > 0 && r->sent < r->body.size()) {
            r->waiting = true;
            QTimer::singleShot(r->chunkDelayMs, r->socket, [this, r] {
                r->waiting = false;
                pump(r);
            });
            return;
        }
    }
    if (r->sent >= r->body.size() && r->socket->bytesToWrite() == 0) {
        r->socket->disconnectFromHost();
        finishReply(r);
    }
}

void FakeModelHub::finishReply(Reply* r) {
    if (r->done) return;
    r->done = true;
    if (r->counted) --m_active;
}
