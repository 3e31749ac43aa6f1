#include "support/FixtureHttpServer.h"

#include "support/EventLoopUtil.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

QByteArray FixtureHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

FixtureHttpServer::FixtureHttpServer(const QHostAddress& address) : m_address(address) {
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_buffers.remove(socket);
                m_answered.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FixtureHttpServer::~FixtureHttpServer() {
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) socket->abort();
    m_server.close();
}

bool FixtureHttpServer::start() { return m_server.listen(m_address, 0); }

QString FixtureHttpServer::url(const QString& path) const {
    return QStringLiteral("http://%1:%2%3").arg(m_address.toString()).arg(port()).arg(path);
}

void FixtureHttpServer::page(const QByteArray& path, const QByteArray& html, int status) {
    Route r;
    r.status = status;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = html;
    route(path, std::move(r));
}

int FixtureHttpServer::count(const QByteArray& path) const {
    int n = 0;
    for (const Request& r : m_requests)
        if (r.path == path) ++n;
    return n;
}

bool FixtureHttpServer::sendOwnRequest(const QByteArray& path, int limitMs) {
    const int before = count(path);
    QTcpSocket client;
    client.connectToHost(m_address, port());
    client.write("GET " + path + " HTTP/1.1\r\nHost: " + m_address.toString().toUtf8() + "\r\nConnection: close\r\n\r\n");
    return testing_support::spinUntil([&] { return count(path) > before; }, limitMs);
}

void FixtureHttpServer::read(QTcpSocket* socket) {
    if (m_answered.contains(socket)) {  // one request per connection
        socket->readAll();
        return;
    }
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    m_buffers.remove(socket);
    m_answered.insert(socket);
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    m_requests.append(request);
    QByteArray path = request.path;
    if (const qsizetype q = path.indexOf('?'); q >= 0) path.truncate(q);
    Route route;
    if (auto it = m_routes.constFind(path); it != m_routes.constEnd()) route = *it;
    else route.status = 404;
    if (route.stall) return;
    if (route.delayMs <= 0) return answer(socket, route);
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(route.delayMs, socket, [this, guarded, route] {
        if (guarded) answer(guarded, route);
    });
}

void FixtureHttpServer::answer(QTcpSocket* socket, const Route& route) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Fixture\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : route.headers) {
        head += name + ": " + value + "\r\n";
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) hasLength = true;
    }
    if (!hasLength) head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + route.body);
    socket->disconnectFromHost();
}
