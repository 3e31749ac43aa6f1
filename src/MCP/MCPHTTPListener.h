#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;

// The loopback HTTP/1.1 listener under the MCP endpoint: 127.0.0.1 at a port the system picks,
// exactly one request per connection, framed and handed to the owner's handler, one reply
// written, then the connection closes. Sockets live on a thread of their own. A head that is
// not UTF-8 is answered 400 as soon as it ends. When every place is taken, a new connection
// takes the place of the oldest one whose request is still arriving and whose head no one has
// vouched for.
class MCPHTTPListener {
public:
    struct Request {
        QString method;
        QString path;
        QMap<QString, QString> headers;  // names as sent
        std::optional<QByteArray> body;
    };
    struct Response {
        int status = 200;
        QList<QPair<QString, QString>> headers;
        std::optional<QByteArray> body;
    };
    // Writes the reply; may be called from any thread, once.
    using Reply = std::function<void(Response)>;
    // Runs on the listener's thread for every complete request.
    using Process = std::function<void(Request, Reply)>;

    struct Limits {
        int maxConnections = 32;
        double deadlineSeconds = 20.0;      // for the whole request, from acceptance
        double headDeadlineSeconds = 5.0;   // for the head, from acceptance
        qint64 maxRequestBytes = 16 * 1024 * 1024;
        // What requests still arriving may hold together, beyond the first kUnbudgetedBytes of
        // each: a request that would pass it is refused like an oversized one.
        qint64 maxBufferedBytes = 64 * 1024 * 1024;
    };
    // Every connection may hold this much outside the shared budget, so small requests are
    // served while large ones fill it.
    static constexpr qint64 kUnbudgetedBytes = 64 * 1024;

    // The clock must be used from the thread that makes the listener (its deadlines are kept
    // there); onReady is called there too.
    MCPHTTPListener(Process process, Clock& clock, Limits limits);
    MCPHTTPListener(Process process, Clock& clock);
    ~MCPHTTPListener();
    MCPHTTPListener(const MCPHTTPListener&) = delete;
    MCPHTTPListener& operator=(const MCPHTTPListener&) = delete;

    // Tells, on the listener's thread, whether a head is one of the owner's own clients' (it
    // carries their token). Any other head whose request would pass kUnbudgetedBytes gets
    // `unvouched` as soon as it ends, and its body is neither kept nor counted against the
    // budget; a vouched request is never the one a new connection replaces. Set before
    // start(); without it every head is served.
    using Vouch = std::function<bool(const QMap<QString, QString>& headers)>;
    void setVouch(Vouch vouch, Response unvouched = Response{401, {}, std::nullopt});

    // Listens; onReady gets the port, or nullopt when the listener could not be made.
    void start(std::function<void(std::optional<quint16>)> onReady);
    // Stops taking connections; those already taken run to their end.
    void stop();
    int activeConnections() const;
    // What requests still arriving hold against limits.maxBufferedBytes now.
    qint64 budgetedBytes() const;
    // Bytes read from every connection and dealt with so far (tests wait on it).
    qint64 receivedBytes() const;

    // A buffer to a complete request; nullopt while it is not one.
    static std::optional<Request> parse(const QByteArray& buffer);
    static QByteArray reason(int status);
    static QByteArray encodeReply(const Response& response);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};
