#pragma once

// A small Ollama server of our own for tests and benchmarks: listens on 127.0.0.1 at an
// ephemeral port and answers "api/tags", "api/show", "api/chat" and "api/embed" from a script, speaking
// the real wire format (JSON bodies, the chat reply as NDJSON in chunked transfer encoding).
// Header-only and free of moc, so benchmarks can use it without the test library.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWaitCondition>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class FakeOllamaServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    };

    // One step of a chat reply: a line (a line break is added) sent after a delay.
    struct Line {
        QByteArray text;
        int delayMs = 0;
    };
    // stall: the reply stays open; endlessLine: after the lines, one line without an end is
    // streamed for as long as the client reads, up to `endlessLineBytes`.
    enum class Ending { finish, stall, drop, endlessLine };
    struct ChatScript {
        int status = 200;
        std::vector<Line> lines;
        Ending ending = Ending::finish;
        qint64 endlessLineBytes = qint64(1) << 30;
        // When set, the chat answers with this redirect status and a Location of `redirectTo`.
        int redirectStatus = 0;
        QByteArray redirectTo;
        // The reply's head waits this long after the request is in.
        int headDelayMs = 0;
    };

    // What "api/tags" answers: the model names, or a status with a raw body.
    QStringList models;
    int tagsStatus = 200;
    std::optional<QByteArray> tagsRawBody;
    bool tagsStall = false;
    // Capabilities per model name; a missing model answers 404.
    QHash<QString, QStringList> capabilities;
    int showStatus = 200;
    bool showStall = false;  // "api/show" never answers
    ChatScript chat;
    // "api/embed": the model must be one of `capabilities` (else 404 with an "error" body); a
    // text's vector comes from this table, else from its words (never of unit length).
    QHash<QString, std::vector<double>> embedVectors;
    int embedDimension = 8;
    int embedStatus = 200;
    bool embedStall = false;  // "api/embed" never answers
    // When set, each chat line is timestamped as it is written (benchmarks).
    std::function<void(int index)> onLineWritten;

    FakeOllamaServer() {
        m_server = std::make_unique<QTcpServer>();
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) accept(socket);
        });
        m_server->listen(QHostAddress::LocalHost, 0);
    }
    ~FakeOllamaServer() {
        for (auto& c : m_connections)
            if (c->socket) c->socket->abort();
        m_server->close();
    }

    quint16 port() const { return m_server->serverPort(); }
    QString baseAddress() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    const std::vector<Request>& requests() const { return m_requests; }
    int count(const QByteArray& path) const {
        int n = 0;
        for (const auto& r : m_requests)
            if (r.path == path) ++n;
        return n;
    }
    QList<QByteArray> paths() const {
        QList<QByteArray> out;
        for (const auto& r : m_requests) out << r.path;
        return out;
    }
    // Chat lines written so far, and chat replies whose client closed the connection early.
    int chatLinesWritten() const { return m_chatLinesWritten; }
    // Bytes of the endless line written so far, and chat requests taken in (both readable from
    // another thread than the server's).
    qint64 endlessBytesWritten() const { return m_endlessWritten.load(); }
    int chatRequestsReceived() const { return m_chatRequests.load(); }
    // From another thread: blocks until the endless line has grown past `seen`, or for at most
    // `limitMs`; the count then (unchanged when nothing more was written in time).
    qint64 waitForEndlessBytesPast(qint64 seen, int limitMs) const {
        QMutexLocker lock(&m_endlessMutex);
        if (m_endlessWritten.load() == seen) m_endlessGrew.wait(&m_endlessMutex, limitMs);
        return m_endlessWritten.load();
    }
    // Sends one more line on every chat reply still open (a reply that trickles on demand).
    void pushChatLine(const QByteArray& text) {
        for (auto& c : m_connections) {
            if (!c->socket || !c->chatInProgress) continue;
            const QByteArray payload = text + "\n";
            c->socket->write(QByteArray::number(payload.size(), 16) + "\r\n" + payload + "\r\n");
            c->socket->flush();
            ++m_chatLinesWritten;
        }
    }
    int chatsClosedByClient() const { return m_chatsClosedByClient; }
    int openConnections() const {
        int n = 0;
        for (const auto& c : m_connections)
            if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState) ++n;
        return n;
    }

    // The texts "api/embed" was asked for, in order.
    QStringList embedInputs() const {
        QStringList out;
        for (const auto& r : m_requests) {
            if (!r.path.endsWith("/api/embed")) continue;
            const nlohmann::json body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
            if (body.is_object() && body.contains("input") && body["input"].is_string())
                out << QString::fromStdString(body["input"].get<std::string>());
        }
        return out;
    }
    // The vector a text gets without a scripted one: each word adds 3 at a place of its own.
    std::vector<double> derivedVector(const QString& text) const {
        std::vector<double> v(size_t(embedDimension), 0.0);
        for (const QString& word : text.toLower().split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts))
            v[size_t(qHash(word, 7) % uint(embedDimension))] += 3.0;
        if (std::all_of(v.begin(), v.end(), [](double x) { return x == 0; })) v[0] = 2.0;
        return v;
    }

    static QByteArray contentLine(const QString& piece, bool done = false) {
        nlohmann::json j{{"model", "m"}, {"message", {{"role", "assistant"}, {"content", piece.toStdString()}}}, {"done", done}};
        return QByteArray::fromStdString(j.dump());
    }
    static QByteArray doneLine() { return QByteArrayLiteral(R"({"model":"m","message":{"role":"assistant","content":""},"done":true})"); }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool chatInProgress = false;
        bool waited = false;
    };

    void accept(QTcpSocket* socket) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_connections.push_back(connection);
        std::weak_ptr<Connection> weak = connection;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, weak] {
            if (auto c = weak.lock()) onData(*c);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, weak] {
            if (auto c = weak.lock()) {
                if (c->chatInProgress) {
                    ++m_chatsClosedByClient;
                    c->chatInProgress = false;
                }
            }
        });
    }

    void onData(Connection& c) {
        c.buffer += c.socket->readAll();
        const qsizetype headerEnd = c.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        const QList<QByteArray> headerLines = c.buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> first = headerLines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = QUrl(QString::fromUtf8(first.value(1))).path().toUtf8();
        qsizetype length = 0;
        for (const QByteArray& raw : headerLines.mid(1)) {
            const qsizetype colon = raw.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = raw.left(colon).trimmed().toLower();
            const QByteArray value = raw.mid(colon + 1).trimmed();
            if (name == "content-length") length = value.toLongLong();
            if (name == "content-type") request.contentType = value;
        }
        if (c.buffer.size() < headerEnd + 4 + length) return;
        request.body = c.buffer.mid(headerEnd + 4, length);
        c.buffer.clear();
        m_requests.push_back(request);
        respond(c, request);
    }

    static QByteArray head(int status, const QByteArray& type, qsizetype length, bool chunked) {
        QByteArray h = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
        h += "Content-Type: " + type + "\r\n";
        h += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                     : "Content-Length: " + QByteArray::number(length) + "\r\n";
        h += "Connection: close\r\n\r\n";
        return h;
    }

    void sendWhole(Connection& c, int status, const QByteArray& body) {
        c.socket->write(head(status, "application/json; charset=utf-8", body.size(), false) + body);
        c.socket->disconnectFromHost();
    }

    void respond(Connection& c, const Request& request) {
        if (request.path.endsWith("/api/tags")) {
            if (tagsStall) return;
            if (tagsRawBody) return sendWhole(c, tagsStatus, *tagsRawBody);
            nlohmann::json list = nlohmann::json::array();
            for (const QString& m : models) list.push_back({{"name", m.toStdString()}, {"model", m.toStdString()}, {"size", 1}});
            return sendWhole(c, tagsStatus, QByteArray::fromStdString(nlohmann::json{{"models", list}}.dump()));
        }
        if (request.path.endsWith("/api/show")) {
            const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
            const QString model = body.is_object() && body.contains("model") && body["model"].is_string()
                                      ? QString::fromStdString(body["model"].get<std::string>()) : QString();
            if (showStall) return;
            if (showStatus != 200) return sendWhole(c, showStatus, R"({"error":"failed"})");
            if (!capabilities.contains(model)) return sendWhole(c, 404, R"({"error":"model not found"})");
            nlohmann::json caps = nlohmann::json::array();
            for (const QString& s : capabilities.value(model)) caps.push_back(s.toStdString());
            return sendWhole(c, 200, QByteArray::fromStdString(nlohmann::json{{"capabilities", caps}, {"license", "x"}}.dump()));
        }
        if (request.path.endsWith("/api/chat")) {
            if (chat.redirectStatus) {
                c.socket->write("HTTP/1.1 " + QByteArray::number(chat.redirectStatus) + " Redirect\r\nLocation: " +
                                chat.redirectTo + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                c.socket->disconnectFromHost();
                return;
            }
            ++m_chatRequests;
            if (chat.status != 200) return sendWhole(c, chat.status, R"({"error":"model 'x' not found"})");
            if (chat.headDelayMs > 0) {
                QPointer<QTcpSocket> socket = c.socket;
                QTimer::singleShot(chat.headDelayMs, Qt::PreciseTimer, socket.data(), [this, &c] { startChat(c); });
                return;
            }
            startChat(c);
            return;
        }
        if (request.path.endsWith("/api/embed")) {
            const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
            const QString model = body.is_object() && body.contains("model") && body["model"].is_string()
                                      ? QString::fromStdString(body["model"].get<std::string>()) : QString();
            const QString input = body.is_object() && body.contains("input") && body["input"].is_string()
                                      ? QString::fromStdString(body["input"].get<std::string>()) : QString();
            if (embedStall) return;
            if (embedStatus != 200) return sendWhole(c, embedStatus, R"({"error":"failed"})");
            if (!capabilities.contains(model))
                return sendWhole(c, 404, R"({"error":"model \"nomic-embed-text\" not found, try pulling it first"})");
            const std::vector<double> v = embedVectors.contains(input) ? embedVectors.value(input) : derivedVector(input);
            nlohmann::json reply{{"model", model.toStdString()}, {"embeddings", nlohmann::json::array({v})}};
            return sendWhole(c, 200, QByteArray::fromStdString(reply.dump()));
        }
        sendWhole(c, 404, "404 page not found");
    }

    void startChat(Connection& c) {
        c.socket->write(head(200, "application/x-ndjson", 0, true));
        c.chatInProgress = true;
        sendChatStep(c, 0);
    }

    void sendChatStep(Connection& c, size_t index) {
        for (; c.socket && c.chatInProgress; ++index) {
            if (index == chat.lines.size()) {
                if (chat.ending == Ending::stall) return;
                if (chat.ending == Ending::endlessLine) return sendEndless(c);
                c.chatInProgress = false;
                if (chat.ending == Ending::drop) {
                    c.socket->flush();
                    c.socket->abort();
                    return;
                }
                c.socket->write("0\r\n\r\n");
                c.socket->disconnectFromHost();
                return;
            }
            const int delay = chat.lines[index].delayMs;
            if (delay > 0 && !c.waited) {
                c.waited = true;
                QPointer<QTcpSocket> socket = c.socket;
                QTimer::singleShot(delay, Qt::PreciseTimer, socket.data(), [this, &c, index] { sendChatStep(c, index); });
                return;
            }
            c.waited = false;
            const QByteArray payload = chat.lines[index].text + "\n";
            c.socket->write(QByteArray::number(payload.size(), 16) + "\r\n" + payload + "\r\n");
            c.socket->flush();
            ++m_chatLinesWritten;
            if (onLineWritten) onLineWritten(int(index));
        }
    }

    // Keeps a little ahead of the client, so the line grows only as fast as it is read.
    void sendEndless(Connection& c) {
        QPointer<QTcpSocket> socket = c.socket;
        const qint64 limit = chat.endlessLineBytes;
        auto refill = [this, socket, limit] {
            static const QByteArray piece(65536, 'x');
            while (socket && !m_endlessStopped && socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 4 * piece.size() && m_endlessWritten < limit) {
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
                QMutexLocker lock(&m_endlessMutex);
                m_endlessWritten += piece.size();
                m_endlessGrew.wakeAll();
            }
        };
        QObject::connect(socket.data(), &QTcpSocket::bytesWritten, socket.data(), refill);
        refill();
    }

public:
    // Ends every endless line now (whether or not its client still reads).
    void stopEndlessLines() { m_endlessStopped = true; }

private:
    std::atomic<bool> m_endlessStopped{false};

    std::atomic<qint64> m_endlessWritten{0};
    mutable QMutex m_endlessMutex;
    mutable QWaitCondition m_endlessGrew;
    std::atomic<int> m_chatRequests{0};
    std::unique_ptr<QTcpServer> m_server;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<Request> m_requests;
    int m_chatLinesWritten = 0;
    int m_chatsClosedByClient = 0;
};
