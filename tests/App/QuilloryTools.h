#pragma once

// The running program's AI tools server, asked over plain HTTP: the newest clip of its history,
// and a heartbeat of its main thread (each tool call is answered there).
#include "App/QuilloryProcess.h"
#include "Base/AtomicFile.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace e2e {

struct ToolsEndpoint {
    quint16 port = 0;
    QByteArray token;
};

// The server's port and token, once the program says it listens.
inline std::optional<ToolsEndpoint> toolsEndpointOf(const QuilloryProcess& app, const QString& root) {
    if (!app.waitForLog(QStringLiteral("MCP server listening on 127.0.0.1:"), 1, 20000)) return std::nullopt;
    const QJsonObject discovery =
        QJsonDocument::fromJson(AtomicFile::read(root + QStringLiteral("/data/Quillory/mcp.json"))).object();
    const int port = discovery.value(QStringLiteral("port")).toInt();
    const QString token = discovery.value(QStringLiteral("token")).toString();
    if (port <= 0 || token.isEmpty()) return std::nullopt;
    return ToolsEndpoint{quint16(port), token.toUtf8()};
}

// The newest clip's preview as the program's list_clipboard_history tool gives it, over one
// connection (the server takes one request per connection); nothing when no answer came.
// Any thread.
inline std::optional<QString> newestClip(const ToolsEndpoint& endpoint) {
    static const QByteArray body =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_clipboard_history","arguments":{"limit":1}}})";
    const QByteArray request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(endpoint.port) +
                               "\r\nAuthorization: Bearer " + endpoint.token +
                               "\r\nAccept: application/json\r\nContent-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, endpoint.port);
    if (!socket.waitForConnected(2000)) return std::nullopt;
    socket.write(request);
    QByteArray reply;
    while (socket.waitForReadyRead(2000)) reply += socket.readAll();
    reply += socket.readAll();
    const qsizetype start = reply.indexOf("\r\n\r\n");
    if (!reply.startsWith("HTTP/1.1 200") || start < 0) return std::nullopt;
    const auto answer = nlohmann::json::parse(reply.begin() + start + 4, reply.end(), nullptr, false);
    try {
        const auto listed = nlohmann::json::parse(answer.at("result").at("content").at(0).at("text").get<std::string>());
        const auto& items = listed.at("items");
        if (items.empty()) return QString();
        return QString::fromStdString(items.at(0).at("preview").get<std::string>());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Asks the program for its newest clip back to back, from a thread of its own, and keeps each
// answer's round trip: a call waits while the program's main thread is busy, so the longest
// round trip bounds its longest stall from above. The newest clip is kept with its moment.
class MainThreadHeartbeat {
public:
    explicit MainThreadHeartbeat(ToolsEndpoint endpoint) : m_endpoint(std::move(endpoint)) {
        m_clock.start();
        m_thread.reset(QThread::create([this] {
            while (!m_stop) {
                const qint64 sent = m_clock.nsecsElapsed();
                const auto newest = newestClip(m_endpoint);
                const qint64 answered = m_clock.nsecsElapsed();
                std::lock_guard lock(m_mutex);
                m_beats.push_back({sent, answered, newest});
            }
        }));
        m_thread->start();
    }
    ~MainThreadHeartbeat() {
        m_stop = true;
        m_thread->wait();
    }
    // Now on the heartbeat's clock, in nanoseconds.
    qint64 now() const { return m_clock.nsecsElapsed(); }
    // The longest round trip, in ms, of the calls sent from `fromNs` on; -1 when none answered.
    double longestRoundTripMs(qint64 fromNs = 0) const {
        std::lock_guard lock(m_mutex);
        qint64 longest = -1;
        for (const Beat& beat : m_beats)
            if (beat.sentNs >= fromNs) longest = std::max(longest, beat.answeredNs - beat.sentNs);
        return longest < 0 ? -1 : double(longest) / 1e6;
    }
    // When the first answer sent from `fromNs` on listed `text` as the newest clip; -1 if none yet.
    qint64 firstListedNs(const QString& text, qint64 fromNs = 0) const {
        return firstListedNs([&](const QString& preview) { return preview == text; }, fromNs);
    }
    // The same for the first newest clip whose preview `matches`.
    qint64 firstListedNs(const std::function<bool(const QString&)>& matches, qint64 fromNs = 0) const {
        std::lock_guard lock(m_mutex);
        for (const Beat& beat : m_beats)
            if (beat.sentNs >= fromNs && beat.newest && matches(*beat.newest)) return beat.answeredNs;
        return -1;
    }
    // Whether any call has failed (the program stopped answering).
    bool anyUnanswered() const {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_beats.begin(), m_beats.end(), [](const Beat& b) { return !b.newest; });
    }

private:
    struct Beat {
        qint64 sentNs;
        qint64 answeredNs;
        std::optional<QString> newest;
    };
    ToolsEndpoint m_endpoint;
    QElapsedTimer m_clock;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Beat> m_beats;
    std::unique_ptr<QThread> m_thread;
};

}  // namespace e2e
