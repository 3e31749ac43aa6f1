// What the bridge adds to a tools/call: p50 through quillory-mcp-bridge over the same call
// posted straight to the same endpoint (aim: under 3 ms).
#include "MCP/MCPConfig.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPTools.h"
#include "MemoryKeychain.h"
#include "Platform/Logger.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Every tool answers at once.
struct InstantTools : MCPToolHandlers {
    QCoro::Task<nlohmann::json> run(int, nlohmann::json) override { co_return MCPTools::jsonResult(nlohmann::json::object()); }
};

const QByteArray kLine = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_current_clipboard","arguments":{}}})";

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    const QString dataHome = home.filePath("data");
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    qputenv("XDG_STATE_HOME", home.filePath("state").toUtf8());
    Logger::setEchoToStandardError(false);
    QCoreApplication app(argc, argv);
    MemoryKeychain keychain;
    SystemClock clock;
    UserDefaults defaults;
    MCPServer::Environment env;
    env.keychain = &keychain;
    env.defaults = &defaults;
    env.clock = &clock;
    env.random = MCPConfig::systemRandomFill;
    InstantTools tools;
    env.tools = &tools;
    MCPServer server(env);
    QCoro::Task<> starting = server.start();
    while (!server.port()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const quint16 port = *server.port();
    constexpr int kCalls = 1000;

    // Straight to the endpoint, from a client thread while this one serves the tool calls.
    const QByteArray direct = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                              "\r\nAuthorization: Bearer " + keychain.secret.toUtf8() +
                              "\r\nAccept: application/json\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(kLine.size()) + "\r\n\r\n" + kLine;
    std::vector<double> straight;
    bool failed = false;
    QThread* client = QThread::create([&] {
        for (int i = 0; i < kCalls; ++i) {
            QElapsedTimer t;
            t.start();
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(5000)) failed = true;
            socket.write(direct);
            QByteArray reply;
            while (socket.waitForReadyRead(5000)) reply += socket.readAll();
            if (!reply.startsWith("HTTP/1.1 200")) failed = true;
            straight.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    });
    client->start();
    while (!client->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    delete client;

    // Through the bridge: one line in, one line out.
    QProcess bridge;
    QProcessEnvironment bridgeEnv;
    bridgeEnv.insert("HOME", home.path());
    bridgeEnv.insert("XDG_DATA_HOME", dataHome);
    bridge.setProcessEnvironment(bridgeEnv);
    bridge.start(QDir(QCoreApplication::applicationDirPath()).filePath("../quillory-mcp-bridge"), {});
    if (!bridge.waitForStarted(5000)) {
        std::fprintf(stderr, "The bridge did not start.\n");
        return 1;
    }
    std::vector<double> bridged;
    for (int i = 0; i < kCalls; ++i) {
        QElapsedTimer t;
        t.start();
        bridge.write(kLine + '\n');
        while (!bridge.canReadLine() && bridge.state() == QProcess::Running)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (!bridge.readLine().contains("\"result\"")) failed = true;
        bridged.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    bridge.closeWriteChannel();
    bridge.waitForFinished(5000);

    const double p50Straight = percentile(straight, 0.5), p50Bridged = percentile(bridged, 0.5);
    std::printf("tools/call p50 straight %.3f ms, through the bridge %.3f ms: the bridge adds %.3f ms (%d calls each%s)\n",
                p50Straight, p50Bridged, p50Bridged - p50Straight, kCalls, failed ? ", SOME FAILED" : "");
    return failed ? 1 : 0;
}
