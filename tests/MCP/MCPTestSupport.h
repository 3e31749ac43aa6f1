#pragma once

#include "support/EventLoopUtil.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpSocket>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <sys/socket.h>

#include <memory>

namespace mcp_test {

// What came back on one raw connection.
struct RawReply {
    QByteArray bytes;
    bool closed = false;
    int status = 0;
    QMap<QString, QString> headers;  // names lower-cased
    QByteArray body;

    nlohmann::json json() const { return nlohmann::json::parse(body.begin(), body.end(), nullptr, false); }
};

inline RawReply decode(QByteArray bytes, bool closed) {
    RawReply r;
    r.bytes = bytes;
    r.closed = closed;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0) return r;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.status = first.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            r.headers.insert(QString::fromUtf8(lines[i].left(colon)).toLower(),
                             QString::fromUtf8(lines[i].mid(colon + 1).trimmed()));
    }
    r.body = bytes.mid(end + 4);
    return r;
}

// A client connection driven from the test's event loop.
class RawClient {
public:
    explicit RawClient(quint16 port) {
        m_socket = std::make_unique<QTcpSocket>();
        QObject::connect(m_socket.get(), &QTcpSocket::readyRead, [this] { m_bytes += m_socket->readAll(); });
        QObject::connect(m_socket.get(), &QTcpSocket::disconnected, [this] {
            m_bytes += m_socket->readAll();
            m_closed = true;
        });
        m_socket->connectToHost(QHostAddress::LocalHost, port);
        m_connected = testing_support::spinUntil([this] { return m_socket->state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    bool connected() const { return m_connected; }
    void send(const QByteArray& data) {
        m_socket->write(data);
        m_socket->flush();
    }
    // Sends what is still buffered, then closes the sending side: the server sees the end of
    // the stream, and the connection ends even when the bytes are no complete request.
    void finishSending() {
        while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(5000)) {
        }
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }
    bool waitClosed(int limitMs = 10000) {
        return testing_support::spinUntil([this] { return m_closed; }, limitMs);
    }
    bool closed() const { return m_closed; }
    const QByteArray& bytes() const { return m_bytes; }
    RawReply reply() const { return decode(m_bytes, m_closed); }
    qint64 unwritten() const { return m_socket->bytesToWrite(); }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_bytes;
    bool m_closed = false;
    bool m_connected = false;
};

// Sends the bytes and waits for the server to close the connection.
inline RawReply exchange(quint16 port, const QByteArray& data, int limitMs = 10000) {
    RawClient client(port);
    if (!client.connected()) return {};
    client.send(data);
    client.waitClosed(limitMs);
    return client.reply();
}

// A POST to /mcp with the given headers (each "Name: value") and body.
inline QByteArray post(const QByteArray& body, const QList<QByteArray>& headers) {
    QByteArray out = "POST /mcp HTTP/1.1\r\n";
    for (const QByteArray& h : headers) out += h + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return out;
}

// Sets the flag once the task has finished (a named coroutine: this compiler mishandles
// lambda coroutines).
inline QCoro::Task<> markDone(QCoro::Task<> task, bool* done) {
    co_await task;
    *done = true;
}

template <typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, T* out, bool* done) {
    *out = co_await task;
    *done = true;
}

}  // namespace mcp_test
