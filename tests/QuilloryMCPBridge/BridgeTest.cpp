#include "Bridge.h"
#include "Launcher.h"

#include "BridgeTestSupport.h"
#include "support/EventLoopUtil.h"
#include "support/MissingCollaborator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using bridge_test::PrivateBus;
using bridge_test::ScriptedServer;
using nlohmann::json;

namespace {

const std::string kToken = "tok-0123456789abcdefghijklmnopqrstuvwxyzABCDE";

void writeDiscovery(const QString& path, int port, const std::string& token = kToken) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(json({{"port", port}, {"token", token}, {"url", "ignored"}}).dump(2)));
}

// A bridge whose output, pauses and launches the test sees.
struct Harness {
    QTemporaryDir dir;
    QString discovery = dir.filePath("Quillory/mcp.json");
    std::vector<std::string> written;
    int pauses = 0;
    int launches = 0;
    std::function<void(int)> onPause;  // runs at each pause, with its number
    std::function<void()> launch = [this] { ++launches; };
    bridge::Bridge make() {
        bridge::Environment env;
        env.discoveryPath = [this] { return discovery.toStdString(); };
        env.ownerCheck = bridge::listenerIsOurs;
        env.processRuns = bridge::processRuns;
        env.launch = [this] { launch(); };
        env.pause = [this](int us) {
            EXPECT_EQ(us, 200000);
            ++pauses;
            if (onPause) onPause(pauses);
        };
        env.write = [this](const std::string& bytes) {
            written.push_back(bytes);
            return true;
        };
        return bridge::Bridge(env);
    }
};

// The address file, the launcher, the waits, the owner and process checks and the output are
// the caller's: the bridge takes no real one by itself.
TEST(BridgeConstruction, EveryCallableHasToBeHandedInAndAMissingOneIsNamed) {
    using Env = bridge::Environment;
    const auto full = [] {
        Env env;
        env.discoveryPath = [] { return std::string("/nowhere"); };
        env.launch = [] {};
        env.pause = [](int) {};
        env.ownerCheck = [](int) { return true; };
        env.processRuns = [](long long) { return false; };
        env.write = [](const std::string&) { return true; };
        return env;
    };
    EXPECT_NO_THROW(bridge::Bridge{full()}) << "the full set builds";
    testing_support::expectEachMissingOneIsNamed<Env>(
        {
            {"discovery path", [](Env& e) { e.discoveryPath = nullptr; }},
            {"launcher", [](Env& e) { e.launch = nullptr; }},
            {"pause", [](Env& e) { e.pause = nullptr; }},
            {"owner check", [](Env& e) { e.ownerCheck = nullptr; }},
            {"process check", [](Env& e) { e.processRuns = nullptr; }},
            {"output", [](Env& e) { e.write = nullptr; }},
        },
        full, [](Env env) { bridge::Bridge bridge(std::move(env)); });
}

TEST(BridgeForwarding, ALineGoesOutByteForByteWithTheHeaders) {
    ScriptedServer server;
    Harness h;
    writeDiscovery(h.discovery, server.port());
    bridge::Bridge b = h.make();
    const std::string line = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"t\":\"caf\xc3\xa9  \"}}";
    ASSERT_TRUE(b.handleLine(line));
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.rfind("POST /mcp HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nAccept: application/json\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nAuthorization: Bearer " + kToken + "\r\n"), std::string::npos);
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), line);
    EXPECT_EQ(h.written, std::vector<std::string>{"{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"});
    EXPECT_EQ(h.launches, 0);
}

TEST(BridgeForwarding, WhatEachAnswerBecomes) {
    const std::string request = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
    const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    const std::string huge(bridge::kLargestReply + 1, ' ');
    struct Case {
        const char* name;
        std::string reply;
        std::string line;
        std::vector<std::string> written;  // when no error is expected
        std::string error;                 // the error answer's message, when one is expected
    };
    const std::vector<Case> cases = {
        {"202", ScriptedServer::reply(202, ""), request, {}, ""},
        {"202 with a body", ScriptedServer::reply(202, "{\"x\":1}"), request, {}, ""},
        {"empty 200", ScriptedServer::reply(200, ""), request, {}, ""},
        {"empty 200 to a notification", ScriptedServer::reply(200, ""), notification, {}, ""},
        {"empty 500", ScriptedServer::reply(500, ""), request, {}, ""},
        {"413", ScriptedServer::reply(413, ""), request, {}, bridge::kTooLargeMessage},
        {"401 with a body", ScriptedServer::reply(401, "{\"x\":1}"), request, {"{\"x\":1}\n"}, ""},
        {"pretty body, as it came", ScriptedServer::reply(200, "{\n  \"a\": [\n    1\n  ]\n}"), request,
         {"{\n  \"a\": [\n    1\n  ]\n}\n"}, ""},
        {"text body", ScriptedServer::reply(200, "hello", "text/plain"), request, {"hello\n"}, ""},
        {"text body to a notification", ScriptedServer::reply(200, "hello", "text/plain"), notification, {"hello\n"}, ""},
        {"cut JSON", ScriptedServer::reply(500, "{\"jsonrpc\":\"2.0\","), request, {"{\"jsonrpc\":\"2.0\",\n"}, ""},
        {"JSON array", ScriptedServer::reply(200, "[1]"), request, {"[1]\n"}, ""},
        {"CRLF body, as it came", ScriptedServer::reply(200, "{\"x\":\r\n3}"), request, {"{\"x\":\r\n3}\n"}, ""},
        {"not HTTP", "{\"x\":2}", request, {"{\"x\":2}\n"}, ""},
        {"longer than the bound", ScriptedServer::reply(200, huge), request, {}, bridge::kReplyTooLargeMessage},
        {"longer than the bound, without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + huge, request, {},
         bridge::kReplyTooLargeMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.setReply(c.reply);
        Harness h;
        writeDiscovery(h.discovery, server.port());
        bridge::Bridge b = h.make();
        ASSERT_TRUE(b.handleLine(c.line));
        // An answer of any kind is final: no start, no second upload.
        EXPECT_EQ(h.launches, 0);
        EXPECT_EQ(h.pauses, 0);
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_FALSE(b.didAttemptLaunch());
        if (c.error.empty()) {
            EXPECT_EQ(h.written, c.written);
        } else {
            ASSERT_EQ(h.written.size(), 1u);
            EXPECT_EQ(h.written[0].back(), '\n');
            EXPECT_EQ(json::parse(h.written[0]),
                      json({{"jsonrpc", "2.0"}, {"id", 3}, {"error", {{"code", -32000}, {"message", c.error}}}}));
        }
    }
}

// A server that refuses a request answers before it has read the body and stops reading.
TEST(BridgeForwarding, ARefusedUploadIsSentOnceAndTheClientIsToldItIsTooLarge) {
    ScriptedServer server;
    server.setReply(ScriptedServer::reply(413, ""));
    server.setAnswerBeforeBody(true);
    Harness h;
    writeDiscovery(h.discovery, server.port());
    bridge::Bridge b = h.make();
    const std::string line =
        R"({"jsonrpc":"2.0","id":"big","method":"tools/call","params":{"text":")" + std::string(8 << 20, 'x') + "\"}}";
    ASSERT_TRUE(b.handleLine(line));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(h.launches, 0);
    EXPECT_EQ(h.pauses, 0);
    ASSERT_EQ(h.written.size(), 1u);
    EXPECT_EQ(json::parse(h.written[0]),
              json({{"jsonrpc", "2.0"}, {"id", "big"}, {"error", {{"code", -32000}, {"message", bridge::kTooLargeMessage}}}}));

    // The next request is served as usual.
    server.setAnswerBeforeBody(false);
    server.setReply(ScriptedServer::reply(200, R"({"jsonrpc":"2.0","id":4,"result":{}})"));
    h.written.clear();
    ASSERT_TRUE(b.handleLine(R"({"jsonrpc":"2.0","id":4,"method":"ping"})"));
    EXPECT_EQ(h.written, std::vector<std::string>{"{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{}}\n"});
}

TEST(BridgeForwarding, AnEmptyLineSendsNothing) {
    ScriptedServer server;
    Harness h;
    writeDiscovery(h.discovery, server.port());
    bridge::Bridge b = h.make();
    ASSERT_TRUE(b.handleLine(""));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(h.written.empty());
    ASSERT_TRUE(b.handleLine(" "));  // blanks are a line
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(BridgeConfig, OnlyARealPortAndATextTokenAreAConfiguration) {
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{{R"({"port":8080,"token":"t"})", true},
                                           {R"({"port":65535,"token":"t","url":"x"})", true},
                                           {R"({"port":"8080","token":"t"})", false},
                                           {R"({"port":0,"token":"t"})", false},
                                           {R"({"port":65536,"token":"t"})", false},
                                           {R"({"port":-1,"token":"t"})", false},
                                           {R"({"port":8080.5,"token":"t"})", false},
                                           {R"({"port":8080.0,"token":"t"})", false},
                                           {R"({"port":8080,"token":5})", false},
                                           {R"({"port":8080})", false},
                                           {R"([8080,"t"])", false},
                                           {"not json", false},
                                           {"", false}}) {
        SCOPED_TRACE(c.text);
        const auto config = bridge::parseConfig(c.text);
        EXPECT_EQ(config.has_value(), c.valid);
    }
    EXPECT_EQ(bridge::parseConfig(R"({"port":8080,"token":"t"})")->port, 8080);
    EXPECT_FALSE(bridge::loadConfig("/nonexistent/mcp.json"));
}

TEST(BridgeConfig, TheDiscoveryFileFollowsTheDataFolderRule) {
    const QByteArray data = qgetenv("XDG_DATA_HOME"), home = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", "/data/u");
    EXPECT_EQ(bridge::discoveryFilePath(), "/data/u/Quillory/mcp.json");
    qputenv("XDG_DATA_HOME", "relative/path");
    qputenv("HOME", "/home/u");
    EXPECT_EQ(bridge::discoveryFilePath(), "/home/u/.local/share/Quillory/mcp.json");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    EXPECT_TRUE(bridge::discoveryFilePath().ends_with("/.local/share/Quillory/mcp.json"));
    qputenv("XDG_DATA_HOME", data);
    qputenv("HOME", home);
}

TEST(BridgeOwnerCheck, TheListenerMustBeTheUsers) {
    const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    auto row = [](const char* local, const char* state, int uid) {
        return std::string("   0: ") + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
               std::to_string(uid) + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
    };
    const std::string v6header = header;
    struct Case {
        const char* name;
        std::string tcp;
        std::string tcp6;
        bool ours;
    };
    const std::vector<Case> cases = {
        {"own uid on 127.0.0.1", header + row("0100007F:1F90", "0A", 1000), v6header, true},
        {"another uid", header + row("0100007F:1F90", "0A", 1001), v6header, false},
        {"no such port", header + row("0100007F:1F91", "0A", 1000), v6header, false},
        {"a connection, not a listener", header + row("0100007F:1F90", "01", 1000), v6header, false},
        {"another user on every address", header + row("0100007F:1F90", "0A", 1000) + row("00000000:1F90", "0A", 1001),
         v6header, false},
        {"another user on IPv6 any", header + row("0100007F:1F90", "0A", 1000),
         v6header + row("00000000000000000000000000000000:1F90", "0A", 1001), false},
        {"another address only", header + row("0200007F:1F90", "0A", 1000), v6header, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bridge::listenerBelongsTo(c.tcp, c.tcp6, 8080, 1000), c.ours);
    }
    // This machine's own listeners: one of ours, and a port nobody listens on any more.
    int closedPort = 0;
    {
        ScriptedServer gone;
        closedPort = gone.port();
    }
    ScriptedServer server;
    EXPECT_TRUE(bridge::listenerIsOurs(server.port()));
    if (closedPort != server.port()) EXPECT_FALSE(bridge::listenerIsOurs(closedPort));
}

TEST(BridgeDown, OneStartAfterTheTriesThenTheErrorAtOnce) {
    PrivateBus bus(QStringLiteral("ai.quillory.test.Bridge%1").arg(::getpid()));
    ASSERT_FALSE(bus.address().isEmpty());
    const std::string name = QStringLiteral("ai.quillory.test.Bridge%1").arg(::getpid()).toStdString();
    Harness h;
    h.launch = [&] {
        ++h.launches;
        bridge::startService(bus.address().toStdString(), name);
    };
    bridge::Bridge b = h.make();
    ASSERT_TRUE(b.handleLine(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"));
    EXPECT_EQ(h.pauses, 40);
    EXPECT_EQ(bus.starts(), 1);
    ASSERT_EQ(h.written.size(), 1u);
    EXPECT_EQ(json::parse(h.written[0]),
              json({{"jsonrpc", "2.0"}, {"id", 7},
                    {"error", {{"code", -32000}, {"message", bridge::kUnreachableMessage}}}}));
    EXPECT_EQ(h.written[0].back(), '\n');
    EXPECT_EQ(std::string(bridge::kUnreachableMessage).size(), 96u);

    // Still down: answered at once, no start, no waiting; each id as sent.
    struct Case {
        const char* line;
        std::optional<json> id;  // nullopt: nothing written
    };
    for (const Case& c : std::vector<Case>{{R"({"jsonrpc":"2.0","id":"abc","method":"ping"})", json("abc")},
                                           {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", json(nullptr)},
                                           {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
                                           {"this is no JSON", std::nullopt}}) {
        SCOPED_TRACE(c.line);
        h.written.clear();
        ASSERT_TRUE(b.handleLine(c.line));
        EXPECT_EQ(h.pauses, 40);
        if (c.id) {
            ASSERT_EQ(h.written.size(), 1u);
            EXPECT_EQ(json::parse(h.written[0])["id"], *c.id);
        } else {
            EXPECT_TRUE(h.written.empty());
        }
    }
    EXPECT_EQ(bus.starts(), 1);
    EXPECT_EQ(h.launches, 1);

    // Up again: answered; then down once more, which starts Quillory again.
    {
        ScriptedServer server;
        writeDiscovery(h.discovery, server.port());
        h.written.clear();
        ASSERT_TRUE(b.handleLine(R"({"jsonrpc":"2.0","id":8,"method":"ping"})"));
        EXPECT_EQ(h.written.size(), 1u);
    }
    h.written.clear();
    ASSERT_TRUE(b.handleLine(R"({"jsonrpc":"2.0","id":9,"method":"ping"})"));
    EXPECT_EQ(h.launches, 2);
    EXPECT_EQ(bus.starts(), 2);
    EXPECT_EQ(h.pauses, 80);
    ASSERT_EQ(h.written.size(), 1u);
    EXPECT_EQ(json::parse(h.written[0])["id"], 9);
}

TEST(BridgeDown, TheEndpointComingUpDuringTheTriesIsAnswered) {
    ScriptedServer server;
    Harness h;
    h.onPause = [&](int n) {
        if (n == 5) writeDiscovery(h.discovery, server.port());
    };
    bridge::Bridge b = h.make();
    ASSERT_TRUE(b.handleLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
    EXPECT_EQ(h.launches, 1);
    EXPECT_EQ(h.pauses, 5);
    EXPECT_EQ(h.written, std::vector<std::string>{"{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"});
    EXPECT_FALSE(b.didAttemptLaunch());
}

// What Quillory writes while its keyring's password prompt is open: a state and its process, no port.
void writeWaiting(const QString& path, long long pid) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(json({{"state", "waitingForKeyring"}, {"pid", pid}}).dump(2)));
}

// The id of a process that has ended (and been reaped).
long long endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(BridgeKeyring, OnlyALiveQuilloryWaitingForItsKeyringIsNamed) {
    const long long ended = endedProcess();
    struct Case {
        std::string text;
        bool waiting;
    };
    const std::string self = std::to_string(::getpid());
    for (const Case& c : std::vector<Case>{{R"({"state":"waitingForKeyring","pid":)" + self + "}", true},
                                           {R"({"state":"waitingForKeyring","pid":)" + std::to_string(ended) + "}", false},
                                           {R"({"state":"waitingForKeyring"})", false},
                                           {R"({"state":"waitingForKeyring","pid":"1"})", false},
                                           {R"({"state":"waitingForKeyring","pid":0})", false},
                                           {R"({"state":"listening","pid":)" + self + "}", false},
                                           {R"(["waitingForKeyring"])", false},
                                           {"not json", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bridge::saysWaitingForKeyring(c.text, bridge::processRuns), c.waiting);
        // A bridge that knows only the port and the token finds no server in any of them.
        EXPECT_FALSE(bridge::parseConfig(c.text));
    }
}

TEST(BridgeKeyring, AWaitingQuilloryIsNamedAtOnceAndOneThatEndedIsStartedAgain) {
    Harness h;
    writeWaiting(h.discovery, ::getpid());
    bridge::Bridge b = h.make();
    const json keyringError = {{"code", -32000}, {"message", bridge::kWaitingForKeyringMessage}};
    ASSERT_TRUE(b.handleLine(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"));
    ASSERT_EQ(h.written.size(), 1u);
    EXPECT_EQ(json::parse(h.written[0]), json({{"jsonrpc", "2.0"}, {"id", 3}, {"error", keyringError}}));
    EXPECT_EQ(h.launches, 0) << "a Quillory that runs was started again";
    EXPECT_EQ(h.pauses, 0);

    // Started by the bridge, Quillory comes up waiting for its keyring: the tries end there.
    QFile::remove(h.discovery);
    h.onPause = [&](int n) {
        if (n == 3) writeWaiting(h.discovery, ::getpid());
    };
    h.written.clear();
    ASSERT_TRUE(b.handleLine(R"({"jsonrpc":"2.0","id":4,"method":"ping"})"));
    EXPECT_EQ(h.launches, 1);
    EXPECT_EQ(h.pauses, 3);
    ASSERT_EQ(h.written.size(), 1u);
    EXPECT_EQ(json::parse(h.written[0])["error"], keyringError);
    EXPECT_FALSE(b.didAttemptLaunch());

    // Left behind by a Quillory that has ended: no one waits, so it is started, then "not running".
    h.onPause = nullptr;
    writeWaiting(h.discovery, endedProcess());
    h.written.clear();
    ASSERT_TRUE(b.handleLine(R"({"jsonrpc":"2.0","id":5,"method":"ping"})"));
    EXPECT_EQ(h.launches, 2);
    EXPECT_EQ(h.pauses, 3 + 40);
    ASSERT_EQ(h.written.size(), 1u);
    EXPECT_EQ(json::parse(h.written[0])["error"]["message"], bridge::kUnreachableMessage);
}

TEST(BridgeDown, ANewPortBetweenTwoLinesIsReachedWithoutAStart) {
    Harness h;
    bridge::Bridge b = h.make();
    {
        ScriptedServer first;
        writeDiscovery(h.discovery, first.port());
        ASSERT_TRUE(b.handleLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
    }
    ScriptedServer second;
    writeDiscovery(h.discovery, second.port());
    ASSERT_TRUE(b.handleLine(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"));
    EXPECT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(h.launches, 0);
    EXPECT_EQ(h.written.size(), 2u);
}

// The built program, as an MCP client starts it.
struct BridgeRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

BridgeRun runBridge(const QByteArray& input, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QDir(QCoreApplication::applicationDirPath()).filePath("../quillory-mcp-bridge"), {});
    if (!p.waitForStarted(5000)) return {};
    p.write(input);
    p.closeWriteChannel();
    testing_support::spinUntil([&] { return p.state() == QProcess::NotRunning; }, 20000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

TEST(BridgeProgram, EndsWithStatusZeroWhenInputEndsAndNeverWritesToStandardError) {
    QTemporaryDir home;
    QProcessEnvironment env;
    env.insert("HOME", home.path());
    env.insert("PATH", "/usr/bin:/bin");
    const BridgeRun closed = runBridge({}, env);
    EXPECT_EQ(closed.status, 0);
    EXPECT_TRUE(closed.out.isEmpty());
    EXPECT_TRUE(closed.err.isEmpty()) << closed.err.constData();

    // Up: two requests, CR LF and a last line without its terminator, answered in order.
    ScriptedServer server;
    writeDiscovery(home.filePath(".local/share/Quillory/mcp.json"), server.port());
    const BridgeRun up = runBridge("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}", env);
    EXPECT_EQ(up.status, 0);
    EXPECT_EQ(up.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
    EXPECT_TRUE(up.err.isEmpty()) << up.err.constData();
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(server.requests()[0].ends_with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}"));
    EXPECT_TRUE(server.requests()[1].ends_with("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}"));
}

// Lines far longer than Quillory takes: each read to its end without being kept and answered
// "too large" under the id it carries, then the next line is served.
TEST(BridgeProgram, OverlongLinesAreAnsweredTooLargeInBoundedMemory) {
    QTemporaryDir home;
    ScriptedServer server;
    writeDiscovery(home.filePath(".local/share/Quillory/mcp.json"), server.port());
    const std::string program = QDir(QCoreApplication::applicationDirPath()).filePath("../quillory-mcp-bridge").toStdString();
    const std::string call = R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"paste","arguments":{"text":")";
    constexpr size_t kMiB = 1 << 20;
    struct Case {
        const char* name;
        std::string head;
        size_t fill;  // bytes of "x" after the head
        std::string tail;
        std::optional<json> id;  // the error answer's id; nullopt: no answer
    };
    const std::vector<Case> cases = {
        {"endless line, cut in a string", call, 200 * kMiB, "", json(nullptr)},
        {"50 MB request, id last", call, 50 * kMiB, R"("}},"id":21})", json(21)},
        {"50 MB request, id first", R"({"jsonrpc":"2.0","id":"first","method":"tools/call","params":{"t":")", 50 * kMiB,
         R"("}})", json("first")},
        {"50 MB notification", R"({"jsonrpc":"2.0","method":"notifications/message","params":{"t":")", 50 * kMiB, R"("}})",
         std::nullopt},
        {"50 MB of no JSON", "", 50 * kMiB, "", json(nullptr)},
    };
    const std::string fill(kMiB, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t uploads = server.requests().size();
        bridge_test::PipedBridge bridge(program, {"HOME=" + home.path().toStdString(), "PATH=/usr/bin:/bin"});
        ASSERT_TRUE(bridge.started());
        ASSERT_TRUE(bridge.write(c.head));
        for (size_t sent = 0; sent < c.fill; sent += fill.size()) ASSERT_TRUE(bridge.write(fill));
        ASSERT_TRUE(bridge.write(c.tail + "\n" + R"({"jsonrpc":"2.0","id":22,"method":"ping"})" + "\n"));

        const std::vector<std::string> lines = bridge.readLines(c.id ? 2 : 1);
        ASSERT_EQ(lines.size(), c.id ? 2u : 1u);
        if (c.id)
            EXPECT_EQ(json::parse(lines[0]),
                      json({{"jsonrpc", "2.0"}, {"id", *c.id}, {"error", {{"code", -32000}, {"message", bridge::kTooLargeMessage}}}}));
        EXPECT_EQ(lines.back(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
        const long peak = bridge.peakResidentKiB();
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 64 * 1024) << "KiB";
        // Only the short line went to Quillory.
        EXPECT_EQ(server.requests().size(), uploads + 1);
        bridge.closeInput();
        EXPECT_EQ(bridge.wait(), 0);
        EXPECT_EQ(bridge.rest(), "");
    }
}

TEST(BridgeProgram, AnOverlongLastLineIsAnsweredWhenTheInputEnds) {
    QTemporaryDir home;
    const std::string program = QDir(QCoreApplication::applicationDirPath()).filePath("../quillory-mcp-bridge").toStdString();
    bridge_test::PipedBridge bridge(program, {"HOME=" + home.path().toStdString(), "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(bridge.started());
    ASSERT_TRUE(bridge.write(R"({"jsonrpc":"2.0","id":5,"params":")" + std::string(bridge::kLargestLine + 1, 'x')));
    bridge.closeInput();
    EXPECT_EQ(bridge.wait(), 0);
    const std::vector<std::string> lines = bridge.readLines(2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(json::parse(lines[0]),
              json({{"jsonrpc", "2.0"}, {"id", 5}, {"error", {{"code", -32000}, {"message", bridge::kTooLargeMessage}}}}));
}

}  // namespace
