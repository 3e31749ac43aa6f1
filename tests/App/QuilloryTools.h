#pragma once

// The running program's AI tools server, asked over plain HTTP: the newest clip of its history,
// and a heartbeat of its main thread (each tool call is answered there).
#include "App/QuilloryProcess.h"
#include "Base/AtomicFile.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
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

#include <unistd.h>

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

// One tools/call over one connection (the server takes one request per connection): the
// tool's result, or nothing when no answer came. Any thread.
inline std::optional<nlohmann::json> callTool(const ToolsEndpoint& endpoint, const QByteArray& nameAndArguments) {
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + nameAndArguments + "}";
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
    if (!answer.is_object() || !answer.contains("result")) return std::nullopt;
    return answer["result"];
}

// The newest clip's preview as the program's list_clipboard_history tool gives it; nothing
// when no answer came. Any thread.
inline std::optional<QString> newestClip(const ToolsEndpoint& endpoint) {
    const auto result = callTool(endpoint, R"({"name":"list_clipboard_history","arguments":{"limit":1}})");
    if (!result) return std::nullopt;
    try {
        const auto listed = nlohmann::json::parse(result->at("content").at(0).at("text").get<std::string>());
        const auto& items = listed.at("items");
        if (items.empty()) return QString();
        return QString::fromStdString(items.at(0).at("preview").get<std::string>());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Calls a tool back to back from a thread of its own and keeps each answer's round trip: the
// program answers tool calls on its main thread, so a call waits while that thread is busy, and
// the longest round trip bounds its longest stall from above. The beats are a tool whose work
// does not grow with the clips (the list of custom actions); every fourth call asks for the
// newest clip instead, kept with its moment, and is not counted as a beat, since listing a
// huge clip is the probe's own work.
// On a loaded machine a round trip also holds the time the threads on the call's road (this
// heartbeat's, the program's tools listener and its main thread) were ready to run but had no
// processor; the kernel counts that time (schedstat), and a stall is the round trip less it:
// what the program's own work or waiting cost, not the machine's other load.
class MainThreadHeartbeat {
public:
    MainThreadHeartbeat(ToolsEndpoint endpoint, qint64 pid)
        : m_endpoint(std::move(endpoint)),
          m_pid(pid) {
        m_clock.start();
        m_thread.reset(QThread::create([this] {
            m_roadStats = {QStringLiteral("/proc/%1/task/%1/schedstat").arg(m_pid),
                           QStringLiteral("/proc/self/task/%1/schedstat").arg(::gettid())};
            for (int n = 0; !m_stop; ++n) {
                if (m_roadStats.size() == 2) findListener();
                const qint64 sent = m_clock.nsecsElapsed();
                if (n % 4 == 3) {
                    const auto newest = newestClip(m_endpoint);
                    std::lock_guard lock(m_mutex);
                    m_listings.push_back({sent, m_clock.nsecsElapsed(), 0, newest});
                    continue;
                }
                const qint64 waitedBefore = roadWaitNs();
                const bool answered = callTool(m_endpoint, R"({"name":"list_custom_actions","arguments":{}})").has_value();
                const qint64 answeredAt = m_clock.nsecsElapsed();
                const qint64 waited = std::max<qint64>(0, roadWaitNs() - waitedBefore);
                std::lock_guard lock(m_mutex);
                m_beats.push_back({sent, answeredAt, waited, answered ? std::optional(QString()) : std::nullopt});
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
    // The longest stall, in ms, of the beats sent from `fromNs` on: the round trip less the time
    // the main thread waited for a processor meanwhile; -1 when none answered.
    double longestStallMs(qint64 fromNs = 0) const {
        std::lock_guard lock(m_mutex);
        qint64 longest = -1;
        for (const Beat& beat : m_beats)
            if (beat.sentNs >= fromNs) longest = std::max(longest, beat.answeredNs - beat.sentNs - beat.runQueueNs);
        return longest < 0 ? -1 : double(longest) / 1e6;
    }
    // When the first answer sent from `fromNs` on listed `text` as the newest clip; -1 if none yet.
    qint64 firstListedNs(const QString& text, qint64 fromNs = 0) const {
        return firstListedNs([&](const QString& preview) { return preview == text; }, fromNs);
    }
    // The same for the first newest clip whose preview `matches`.
    qint64 firstListedNs(const std::function<bool(const QString&)>& matches, qint64 fromNs = 0) const {
        std::lock_guard lock(m_mutex);
        for (const Beat& listing : m_listings)
            if (listing.sentNs >= fromNs && listing.newest && matches(*listing.newest)) return listing.answeredNs;
        return -1;
    }
    // Whether any call has failed (the program stopped answering).
    bool anyUnanswered() const {
        std::lock_guard lock(m_mutex);
        const auto unanswered = [](const Beat& b) { return !b.newest; };
        return std::any_of(m_beats.begin(), m_beats.end(), unanswered) ||
               std::any_of(m_listings.begin(), m_listings.end(), unanswered);
    }

private:
    struct Beat {
        qint64 sentNs;
        qint64 answeredNs;
        qint64 runQueueNs;  // the main thread's wait for a processor meanwhile
        std::optional<QString> newest;
    };
    // The second fields of the road's threads' schedstat: their time ready to run without a processor.
    qint64 roadWaitNs() const {
        qint64 sum = 0;
        for (const QString& path : m_roadStats) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QList<QByteArray> fields = file.readAll().simplified().split(' ');
            if (fields.size() >= 2) sum += fields[1].toLongLong();
        }
        return sum;
    }
    // The program's tools listener thread, by the name it gives its thread.
    void findListener() {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(m_pid);
        for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + u'/' + tid + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("ai.quillory.mcp")) {
                m_roadStats.append(tasks + u'/' + tid + QStringLiteral("/schedstat"));
                return;
            }
        }
    }
    ToolsEndpoint m_endpoint;
    qint64 m_pid;
    QStringList m_roadStats;  // the heartbeat's thread only
    QElapsedTimer m_clock;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Beat> m_beats;     // newest: empty when answered
    std::vector<Beat> m_listings;
    std::unique_ptr<QThread> m_thread;
};

}  // namespace e2e
