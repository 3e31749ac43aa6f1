#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

// A plain HTTP/1.1 server of the test's own on a loopback address (127.0.0.1 unless told) at
// an ephemeral port. It answers each path from its routes (status, headers, body, a delay or a
// stall; unknown paths answer 404), one request per connection, and records every request.
class FixtureHttpServer {
public:
    struct Route {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;     // answers after this long
        bool stall = false;  // never answers
    };
    struct Request {
        QByteArray method;
        QByteArray path;                        // with its query
        QList<QPair<QByteArray, QByteArray>> headers;  // as sent, in order
        QByteArray header(const QByteArray& name) const;
    };

    explicit FixtureHttpServer(const QHostAddress& address = QHostAddress::LocalHost);
    ~FixtureHttpServer();

    bool start();
    quint16 port() const { return m_server.serverPort(); }
    // "http://<address>:<port><path>"
    QString url(const QString& path) const;

    void route(const QByteArray& path, Route route) { m_routes.insert(path, std::move(route)); }
    // An HTML page at the path.
    void page(const QByteArray& path, const QByteArray& html, int status = 200);

    const QList<Request>& requests() const { return m_requests; }
    int count(const QByteArray& path) const;
    // Sends a request of the test's own to the path and waits until it is recorded: a request
    // someone sent before it has then had its moment. False when it never came.
    bool sendOwnRequest(const QByteArray& path, int limitMs = 10000);

private:
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Route& route);

    QHostAddress m_address;
    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QSet<QTcpSocket*> m_answered;
};
