// Round trip of a tools/call over loopback, for a call that does no tool work: p50 and p95,
// alone and with 31 other connections held open (all 32 served). Aim: p50 under 2 ms.
#include "MCP/MCPConfig.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPTools.h"
#include "MemoryKeychain.h"
#include "Platform/Logger.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

class Gate : public QObject {
    Q_OBJECT
public:
    std::atomic<int> held{0};
Q_SIGNALS:
    void opened();
};

Gate* g_gate = nullptr;

// Answers at once, but holds "list_clipboard_history" until the gate opens.
class BenchTools : public MCPToolHandlers {
public:
    QCoro::Task<nlohmann::json> run(int toolIndex, nlohmann::json) override {
        if (MCPTools::names()[toolIndex] == QStringLiteral("list_clipboard_history")) {
            ++g_gate->held;
            co_await qCoro(g_gate, &Gate::opened);
        }
        co_return MCPTools::jsonResult(nlohmann::json::object());
    }
};

QByteArray callBytes(quint16 port, const QString& token, const char* tool) {
    const QByteArray body = QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") + tool +
                            R"(","arguments":{}}})";
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nAuthorization: Bearer " +
           token.toUtf8() + "\r\nAccept: application/json\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One blocking round trip from the client thread; false when no 200 came back.
bool roundTrip(quint16 port, const QByteArray& bytes) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return false;
    socket.write(bytes);
    QByteArray reply;
    while (socket.waitForReadyRead(5000)) reply += socket.readAll();
    reply += socket.readAll();
    return reply.startsWith("HTTP/1.1 200");
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_STATE_HOME", home.filePath("state").toUtf8());
    Logger::setEchoToStandardError(false);
    QCoreApplication app(argc, argv);
    Gate gate;
    g_gate = &gate;
    MemoryKeychain keychain;
    SystemClock clock;
    UserDefaults defaults;
    MCPServer::Environment env;
    env.keychain = &keychain;
    env.defaults = &defaults;
    env.clock = &clock;
    env.random = MCPConfig::systemRandomFill;
    BenchTools tools;
    env.tools = &tools;
    MCPServer server(env);
    QCoro::Task<> starting = server.start();
    while (!server.port()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const quint16 port = *server.port();
    const QByteArray fast = callBytes(port, keychain.secret, "get_current_clipboard");
    const QByteArray hold = callBytes(port, keychain.secret, "list_clipboard_history");

    int status = 0;
    for (int heldOpen : {0, 31}) {
        std::vector<std::unique_ptr<QTcpSocket>> others;
        for (int i = 0; i < heldOpen; ++i) {
            others.push_back(std::make_unique<QTcpSocket>());
            others.back()->connectToHost(QHostAddress::LocalHost, port);
            others.back()->waitForConnected(5000);
            others.back()->write(hold);
        }
        while (gate.held < heldOpen) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        std::vector<double> ms;
        std::atomic<bool> failed{false};
        QThread* client = QThread::create([&] {
            for (int i = 0; i < 2000; ++i) {
                QElapsedTimer t;
                t.start();
                if (!roundTrip(port, fast)) failed = true;
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        });
        client->start();
        while (!client->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        delete client;

        Q_EMIT gate.opened();
        // The held calls finish on this thread's event loop.
        std::vector<QByteArray> replies(others.size());
        QElapsedTimer limit;
        limit.start();
        auto allClosed = [&] {
            for (size_t i = 0; i < others.size(); ++i) {
                replies[i] += others[i]->readAll();
                if (others[i]->state() != QAbstractSocket::UnconnectedState) return false;
            }
            return true;
        };
        while (!allClosed() && limit.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        int served = 0;
        for (const QByteArray& reply : replies)
            if (reply.startsWith("HTTP/1.1 200")) ++served;
        gate.held = 0;
        std::printf("tools/call round trip, %d other connections open: p50 %.3f ms, p95 %.3f ms (%zu calls%s)\n",
                    heldOpen, percentile(ms, 0.5), percentile(ms, 0.95), ms.size(), failed ? ", SOME FAILED" : "");
        if (heldOpen) std::printf("  held connections served: %d of %d\n", served, heldOpen);
        if (failed || served != heldOpen) status = 1;
    }
    return status;
}

#include "MCPToolCall.moc"
