#include "MCP/MCPHTTPListener.h"

#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Base/TextUtil.h"

#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace {

const Logger& log() {
    static const Logger logger(QStringLiteral("mcp"));
    return logger;
}

constexpr qint64 kReadChunk = 65536;

// A signed decimal integer ("+12", "-3", "40"); anything else, an overflow included, is 0.
qint64 contentLength(const QString& text) {
    if (text.isEmpty()) return 0;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return 0;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9') return 0;
        const int digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// A request's head, read from the bytes before its end ("\r\n\r\n" at `end`).
struct Head {
    MCPHTTPListener::Request request;  // without its body
    qint64 contentLength = 0;
    qsizetype bodyStart = 0;
};

// Nothing when the bytes are no head; `notText` tells when that is because they are not UTF-8.
std::optional<Head> readHead(const QByteArray& buffer, qsizetype end, bool* notText = nullptr) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString head = decoder.decode(QByteArrayView(buffer.constData(), end));
    if (notText) *notText = decoder.hasError();
    if (decoder.hasError()) return std::nullopt;
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    const QStringList first = lines.value(0).split(u' ', Qt::SkipEmptyParts);
    if (first.size() < 2) return std::nullopt;
    Head out;
    MCPHTTPListener::Request& request = out.request;
    request.method = first[0];
    request.path = first[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(u':');
        if (colon < 0) continue;
        const QString name = TextUtil::trimmedSpacesAndTabs(lines[i].left(colon));
        if (name.isEmpty()) continue;
        request.headers.insert(name, TextUtil::trimmedSpacesAndTabs(lines[i].mid(colon + 1)));
    }
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        if (it.key().compare(QStringLiteral("content-length"), Qt::CaseInsensitive) == 0)
            out.contentLength = contentLength(it.value());
    out.bodyStart = end + 4;
    return out;
}

// The whole request once its head is read and its body has arrived.
std::optional<MCPHTTPListener::Request> withBody(const Head& head, const QByteArray& buffer) {
    MCPHTTPListener::Request request = head.request;
    if (head.contentLength > 0) {
        if (buffer.size() - head.bodyStart < head.contentLength) return std::nullopt;
        request.body = buffer.mid(head.bodyStart, qsizetype(head.contentLength));
    }
    return request;
}

// Head and body together, as the head declares them.
qint64 declaredSize(const Head& head) { return head.bodyStart + std::max<qint64>(0, head.contentLength); }

}  // namespace

// Everything the two threads share. Posts across threads go through the two mailboxes, which
// the owner empties under the lock before the objects behind them go away.
struct MCPHTTPListener::Core {
    class Worker;

    Process process;
    Clock& clock;
    Limits limits;
    Vouch vouch;  // set before the thread's first use
    Response unvouched;  // the answer to a head the vouch refuses
    std::atomic<int> active{0};
    std::atomic<qint64> budgeted{0};  // against limits.maxBufferedBytes; written on the thread only
    std::atomic<qint64> received{0};  // counted once a read's bytes are dealt with

    QMutex mailboxLock;
    Worker* worker = nullptr;    // lives on the thread
    QObject* owner = nullptr;    // lives on the owner's thread
    QThread thread;

    std::unordered_map<quint64, std::unique_ptr<ClockTimer>> deadlines;  // owner's thread only
    std::function<void(std::optional<quint16>)> onReady;                  // owner's thread only

    std::weak_ptr<Core> self;

    Core(Process p, Clock& c, Limits l) : process(std::move(p)), clock(c), limits(l) {}

    // Runs f(worker) on the listener's thread; dropped once the worker is gone.
    template <typename F>
    void toWorker(F f);
    template <typename F>
    void toOwner(F&& f) {
        QMutexLocker lock(&mailboxLock);
        if (owner) QMetaObject::invokeMethod(owner, std::forward<F>(f), Qt::QueuedConnection);
    }
};

class MCPHTTPListener::Core::Worker : public QObject {
public:
    explicit Worker(Core* core) : m_core(core) {}

    struct Connection {
        quint64 id = 0;
        QTcpSocket* socket = nullptr;
        QByteArray buffer;
        qsizetype scanned = 0;       // bytes searched for the end of the head
        bool headEnded = false;      // the end of the head has come
        std::optional<Head> head;    // once it has come and reads as a head
        qint64 claimed = 0;          // bytes counted against the shared budget
        double afterHead = 0;        // seconds of the request's deadline left at the head's
        bool handed = false;         // the request is with the handler
        bool refused = false;        // answered 413; what still comes is read and dropped
        bool vouched = false;        // its head carried what the owner trusts
        bool replying = false;
        // A second descriptor of the socket, which answers are written on. Qt closes its own at
        // the end of the peer's stream, but a peer that only ended its sending side still waits
        // for the answer.
        int spare = -1;
        QByteArray unsent;                         // what the spare still has to write
        std::unique_ptr<QSocketNotifier> writable;  // the spare's, while the kernel is full
    };

    void listen() {
        m_server = std::make_unique<QTcpServer>();
        m_server->setMaxPendingConnections(256);
        if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
            log().error(QStringLiteral("MCP listener init failed: %1").arg(m_server->errorString()));
            m_server.reset();
            reportReady(std::nullopt);
            return;
        }
        QObject::connect(m_server.get(), &QTcpServer::newConnection, this, [this] { acceptAll(); });
        reportReady(m_server->serverPort());
    }

    void close() {
        if (!m_server) return;
        m_server->close();
        m_server.reset();
    }

    // The head's deadline passes first; a request whose head came in time has the rest of its own.
    void expire(quint64 id) {
        auto it = m_connections.find(id);
        if (it == m_connections.end() || it->second.handed) return;
        Connection& c = it->second;
        if (c.refused || !c.head || c.afterHead <= 0) return finish(id);
        armDeadline(id, c.afterHead);
        c.afterHead = 0;
    }

    void sendReply(quint64 id, const Response& response) {
        auto it = m_connections.find(id);
        if (it == m_connections.end() || it->second.replying) return;
        Connection& c = it->second;
        c.replying = true;
        // Written on the spare, which outlives Qt's descriptor when the peer ends its stream.
        if (c.spare >= 0) {
            c.unsent = encodeReply(response);
            return writeSpare(id);
        }
        c.socket->write(encodeReply(response));
        if (c.socket->bytesToWrite() == 0) return written(id);
        QObject::connect(c.socket, &QTcpSocket::bytesWritten, this, [this, id] {
            auto found = m_connections.find(id);
            if (found != m_connections.end() && found->second.socket->bytesToWrite() == 0) written(id);
        });
    }

    void shutdownAll() {
        close();
        std::vector<quint64> ids;
        for (const auto& [id, c] : m_connections) ids.push_back(id);
        for (quint64 id : ids) finish(id);
    }

private:
    void reportReady(std::optional<quint16> port) {
        Core* core = m_core;
        core->toOwner([core, port] {
            if (auto ready = std::move(core->onReady)) ready(port);
        });
    }

    void acceptAll() {
        while (m_server && m_server->hasPendingConnections()) {
            QTcpSocket* socket = m_server->nextPendingConnection();
            if (!socket) break;
            // Sockets are the server's children; taken ones must outlive a stop.
            socket->setParent(this);
            // Full: a request still arriving gives up its place, so clients that never finish
            // cannot shut the others out; when every request is with the handler, the newcomer
            // is refused at once, nothing written, not counted.
            if (m_core->active.load() >= m_core->limits.maxConnections && !evictOneArriving()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            m_core->active.fetch_add(1);
            const quint64 id = ++m_nextID;
            Connection& c = m_connections.emplace(id, Connection{}).first->second;
            c.id = id;
            c.socket = socket;
            c.spare = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
            const Limits& limits = m_core->limits;
            const double first = std::min(limits.headDeadlineSeconds, limits.deadlineSeconds);
            c.afterHead = limits.deadlineSeconds - first;
            armDeadline(id, first);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, id] { receive(id); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, id] { peerClosed(id); });
            QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError e) {
                if (e != QAbstractSocket::RemoteHostClosedError) peerClosed(id);
            });
            if (socket->bytesAvailable() > 0) receive(id);
        }
    }

    bool evictOneArriving() {
        std::optional<quint64> oldest;
        for (const auto& [id, c] : m_connections)
            if (!c.handed && !c.vouched && (!oldest || id < *oldest)) oldest = id;
        if (oldest) finish(*oldest);
        return oldest.has_value();
    }

    void armDeadline(quint64 id, double seconds) {
        Core* core = m_core;
        core->toOwner([core, id, seconds] {
            core->deadlines[id] = core->clock.schedule(seconds, [core, id] {
                core->deadlines.erase(id);
                core->toWorker([id](Worker* w) { w->expire(id); });
            });
        });
    }

    void disarmDeadline(quint64 id) {
        Core* core = m_core;
        core->toOwner([core, id] { core->deadlines.erase(id); });
    }

    // Counts what the connection holds, or will once its declared body has come, against the
    // shared budget; false when that would pass it.
    bool claim(Connection& c, qint64 bytes) {
        const qint64 cost = std::max<qint64>(0, bytes - kUnbudgetedBytes);
        if (cost <= c.claimed) return true;
        if (m_core->budgeted.load() - c.claimed + cost > m_core->limits.maxBufferedBytes) return false;
        m_core->budgeted.fetch_add(cost - c.claimed);
        c.claimed = cost;
        return true;
    }

    void release(Connection& c) {
        m_core->budgeted.fetch_sub(c.claimed);
        c.claimed = 0;
        c.buffer = QByteArray();
    }

    // Answers at once, without the rest of the request; the connection stays open, dropping
    // what still comes, until the peer has read the answer and closed, so the answer is not
    // lost to a reset.
    void turnAway(Connection& c, const Response& response) {
        c.refused = true;
        release(c);
        sendReply(c.id, response);
    }
    void refuse(Connection& c) { turnAway(c, Response{413, {}, std::nullopt}); }

    // At the end of the head: a head that is not text is answered at once. So is one without
    // what the owner trusts whose body would pass the connection's unbudgeted part: only
    // vouched requests ever count against the shared budget. A smaller one is read within that
    // part and answered by the owner, who can then name its id.
    bool headTurnedAway(Connection& c, bool notText) {
        if (notText) {
            turnAway(c, Response{400, {}, std::nullopt});
            return true;
        }
        if (!c.head || !m_core->vouch) return false;
        c.vouched = m_core->vouch(c.head->request.headers);
        if (c.vouched || declaredSize(*c.head) <= kUnbudgetedBytes) return false;
        turnAway(c, m_core->unvouched);
        return true;
    }

    void written(quint64 id) {
        auto it = m_connections.find(id);
        if (it == m_connections.end()) return;
        if (!it->second.refused) return finish(id);
        const qintptr descriptor = it->second.socket->socketDescriptor();
        if (descriptor < 0 || ::shutdown(int(descriptor), SHUT_WR) != 0) finish(id);
    }

    void receive(quint64 id) {
        auto it = m_connections.find(id);
        if (it == m_connections.end()) return;
        Connection& c = it->second;
        if (c.handed || c.refused) {
            if (c.socket->isOpen()) c.socket->readAll();  // one request per connection: the rest is not read
            return;
        }
        const Limits& limits = m_core->limits;
        qint64 got = 0;
        const auto counted = qScopeGuard([this, &got] { m_core->received += got; });
        while (c.socket->bytesAvailable() > 0) {
            const QByteArray chunk = c.socket->read(kReadChunk);
            if (chunk.isEmpty()) break;
            got += chunk.size();
            c.buffer.append(chunk);
            if (c.buffer.size() > limits.maxRequestBytes) return refuse(c);
        }
        if (!c.headEnded) {
            // Only the new bytes are searched, with the three before them.
            const qsizetype end = c.buffer.indexOf("\r\n\r\n", std::max<qsizetype>(0, c.scanned - 3));
            c.scanned = c.buffer.size();
            // A head takes no budget: one that has not ended within the unbudgeted part never will.
            if (end < 0 && c.buffer.size() > kUnbudgetedBytes) return refuse(c);
            if (end >= 0) {
                c.headEnded = true;
                bool notText = false;
                c.head = readHead(c.buffer, end, &notText);
                if (headTurnedAway(c, notText)) return;
                if (c.head && declaredSize(*c.head) > limits.maxRequestBytes) return refuse(c);
            }
        }
        if (!claim(c, c.head ? std::max<qint64>(c.buffer.size(), declaredSize(*c.head)) : c.buffer.size()))
            return refuse(c);
        std::optional<Request> request = c.head ? withBody(*c.head, c.buffer) : std::nullopt;
        if (!request) {
            if (c.socket->state() != QAbstractSocket::ConnectedState) finish(id);
            return;
        }
        c.handed = true;
        release(c);
        disarmDeadline(id);
        // The core outlives every reply: the listener's owner keeps it until its thread ends,
        // and a reply after that finds the mailbox empty.
        Reply reply = [core = m_core->self.lock(), id](Response response) {
            if (core) core->toWorker([id, response = std::move(response)](Worker* w) { w->sendReply(id, response); });
        };
        m_core->process(std::move(*request), std::move(reply));
    }

    void peerClosed(quint64 id) {
        auto it = m_connections.find(id);
        if (it == m_connections.end()) return;
        // A request completed by the peer's last packet is still served.
        if (!it->second.handed && !it->second.refused && it->second.socket->bytesAvailable() > 0) receive(id);
        it = m_connections.find(id);
        if (it == m_connections.end()) return;
        Connection& c = it->second;
        // The peer ended its stream after a whole request: the answer still goes out, on the spare.
        if (c.handed && c.spare >= 0 && (!c.replying || !c.unsent.isEmpty())) return;
        if (!c.handed || c.socket->state() == QAbstractSocket::UnconnectedState) finish(id);
    }

    void writeSpare(quint64 id) {
        auto it = m_connections.find(id);
        if (it == m_connections.end()) return;
        Connection& c = it->second;
        while (!c.unsent.isEmpty()) {
            const ssize_t sent = ::send(c.spare, c.unsent.constData(), size_t(c.unsent.size()), MSG_NOSIGNAL);
            if (sent > 0) {
                c.unsent.remove(0, sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!c.writable) {
                    c.writable = std::make_unique<QSocketNotifier>(c.spare, QSocketNotifier::Write);
                    QObject::connect(c.writable.get(), &QSocketNotifier::activated, this, [this, id] { writeSpare(id); });
                }
                return;
            }
            return finish(id);  // the peer is gone altogether
        }
        written(id);
    }

    void finish(quint64 id) {
        auto it = m_connections.find(id);
        if (it == m_connections.end()) return;
        release(it->second);
        QTcpSocket* socket = it->second.socket;
        it->second.writable.reset();
        if (it->second.spare >= 0) ::close(it->second.spare);
        m_connections.erase(it);
        m_core->active.fetch_sub(1);
        disarmDeadline(id);
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState) socket->disconnectFromHost();
        socket->deleteLater();
    }

    Core* m_core;
    std::unique_ptr<QTcpServer> m_server;
    std::unordered_map<quint64, Connection> m_connections;
    quint64 m_nextID = 0;
};

template <typename F>
void MCPHTTPListener::Core::toWorker(F f) {
    QMutexLocker lock(&mailboxLock);
    if (!worker) return;
    Worker* w = worker;
    QMetaObject::invokeMethod(w, [w, f = std::move(f)]() mutable { f(w); }, Qt::QueuedConnection);
}

MCPHTTPListener::MCPHTTPListener(Process process, Clock& clock) : MCPHTTPListener(std::move(process), clock, Limits{}) {}

MCPHTTPListener::MCPHTTPListener(Process process, Clock& clock, Limits limits)
    : m_core(std::make_shared<Core>(std::move(process), clock, limits)) {
    m_core->self = m_core;
    m_core->thread.setObjectName(QStringLiteral("ai.quillory.mcp.http"));
    m_core->owner = new QObject();
    auto* worker = new Core::Worker(m_core.get());
    worker->moveToThread(&m_core->thread);
    m_core->worker = worker;
    m_core->thread.start();
}

MCPHTTPListener::~MCPHTTPListener() {
    Core::Worker* worker = nullptr;
    QObject* owner = nullptr;
    {
        QMutexLocker lock(&m_core->mailboxLock);
        worker = m_core->worker;
        owner = m_core->owner;
    }
    // Close every socket on its own thread, then stop taking posts and end the thread.
    QMetaObject::invokeMethod(worker, [worker] { worker->shutdownAll(); }, Qt::BlockingQueuedConnection);
    {
        QMutexLocker lock(&m_core->mailboxLock);
        m_core->worker = nullptr;
        m_core->owner = nullptr;
    }
    m_core->thread.quit();
    m_core->thread.wait();
    delete worker;
    m_core->deadlines.clear();
    delete owner;
}

void MCPHTTPListener::setVouch(Vouch vouch, Response unvouched) {
    m_core->vouch = std::move(vouch);
    m_core->unvouched = std::move(unvouched);
}

void MCPHTTPListener::start(std::function<void(std::optional<quint16>)> onReady) {
    m_core->onReady = std::move(onReady);
    Core* core = m_core.get();
    core->toWorker([](Core::Worker* w) { w->listen(); });
}

void MCPHTTPListener::stop() {
    Core* core = m_core.get();
    core->toWorker([](Core::Worker* w) { w->close(); });
}

int MCPHTTPListener::activeConnections() const { return m_core->active.load(); }

qint64 MCPHTTPListener::budgetedBytes() const { return m_core->budgeted.load(); }
qint64 MCPHTTPListener::receivedBytes() const { return m_core->received.load(); }

std::optional<MCPHTTPListener::Request> MCPHTTPListener::parse(const QByteArray& buffer) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    const std::optional<Head> head = readHead(buffer, end);
    return head ? withBody(*head, buffer) : std::nullopt;
}

QByteArray MCPHTTPListener::reason(int status) {
    switch (status) {
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 500: return "Internal Server Error";
    default: return "OK";
    }
}

QByteArray MCPHTTPListener::encodeReply(const Response& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        if (name.compare(QStringLiteral("content-length"), Qt::CaseInsensitive) == 0) continue;
        out += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    }
    const qsizetype length = response.body ? response.body->size() : 0;
    out += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    if (response.body) out += *response.body;
    return out;
}
