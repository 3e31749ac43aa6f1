#include "MCP/MCPServer.h"

#include "MCP/MCPConfig.h"
#include "MCP/MCPTools.h"
#include "MCPTestSupport.h"
#include "Base/AtomicFile.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"
#include "support/EventLoopUtil.h"
#include "support/FakeKeychain.h"
#include "support/FixedRandomFill.h"
#include "support/ManualClock.h"
#include "support/MissingCollaborator.h"

#include <QFile>

#include <random>
#include <set>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using mcp_test::RawReply;
using nlohmann::json;

namespace {

const QString kToken = QStringLiteral("tok_ABCdef0123456789-abcdefghijklmnopqrstuvw");

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        MCPConfig::removeDiscoveryFile();
        m_keychain.items.insert(FakeKeychain::key(MCPConfig::kKeychainService, MCPConfig::kKeychainAccount), kToken);
    }
    void TearDown() override {
        if (m_server) runSync(m_server->stop());
        MCPConfig::removeDiscoveryFile();
    }
    void makeServer(MCPToolHandlers* tools = nullptr) {
        MCPServer::Environment env;
        env.keychain = &m_keychain;
        env.defaults = &m_defaults;
        env.clock = &m_clock;
        env.random = testing_support::fixedRandomFill(0x5a);
        env.tools = tools;
        m_server = std::make_unique<MCPServer>(env);
    }
    static void runSync(QCoro::Task<> task) {
        bool done = false;
        QCoro::Task<> waiter = mcp_test::markDone(std::move(task), &done);
        ASSERT_TRUE(testing_support::spinUntil([&] { return done; }, 10000));
    }
    void startServer(MCPToolHandlers* tools = nullptr) {
        makeServer(tools);
        runSync(m_server->start());
        ASSERT_TRUE(m_server->port().has_value());
    }
    quint16 port() const { return *m_server->port(); }

    static QList<QByteArray> goodHeaders(quint16 port) {
        return {"Host: 127.0.0.1:" + QByteArray::number(port), "Authorization: Bearer " + kToken.toUtf8(),
                "Accept: application/json, text/event-stream", "Content-Type: application/json"};
    }
    RawReply call(const json& message, QList<QByteArray> headers = {}) {
        if (headers.isEmpty()) headers = goodHeaders(port());
        return mcp_test::exchange(port(), mcp_test::post(QByteArray::fromStdString(message.dump()), headers));
    }

    FakeKeychain m_keychain;
    UserDefaults m_defaults;
    ManualClock m_clock;
    std::unique_ptr<MCPServer> m_server;
};

json request(const json& id, const std::string& method, const json& params = json::object()) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

// Every refusal and every pass of the request checks, in the order they are decided.
TEST_F(ServerFixture, RequestChecksRowByRow) {
    startServer();
    const QByteArray p = QByteArray::number(port());
    const QByteArray auth = "Authorization: Bearer " + kToken.toUtf8();
    const QByteArray host = "Host: 127.0.0.1:" + p;
    const QByteArray accept = "Accept: application/json";
    const QByteArray type = "Content-Type: application/json";
    const QByteArray ping = QByteArray::fromStdString(request(5, "ping").dump());
    const QByteArray note = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    struct Case {
        const char* name;
        QByteArray method;
        QByteArray body;
        QList<QByteArray> headers;
        int status;
        const char* message;  // the error's message; nullptr for a success
    };
    const std::vector<Case> cases = {
        {"GET", "GET", ping, {auth, host, accept, type}, 405, "Invalid Request: Method Not Allowed"},
        {"lower-case post is a POST", "post", ping, {auth, host, accept, type}, 200, nullptr},
        {"empty body before the token", "POST", "", {host, accept, type}, 400, "Parse error: Invalid JSON: Empty request body"},
        {"not JSON", "POST", "{nope", {auth, host, accept, type}, 400, "Parse error: Invalid JSON: Invalid JSON-RPC message"},
        {"invalid UTF-8", "POST", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}", {auth, host, accept, type}, 400,
         "Parse error: Invalid JSON: Invalid JSON-RPC message"},
        {"batch", "POST", "[" + ping + "]", {auth, host, accept, type}, 400, "Parse error: Invalid JSON: Invalid JSON-RPC message"},
        {"null id", "POST", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", {auth, host, accept, type}, 400,
         "Parse error: Invalid JSON: Invalid JSON-RPC message"},
        {"no token", "POST", ping, {host, accept, type}, 401, "Invalid Request: Missing or invalid bearer token"},
        {"wrong token", "POST", ping, {"Authorization: Bearer nope", host, accept, type}, 401,
         "Invalid Request: Missing or invalid bearer token"},
        {"lower-case scheme", "POST", ping, {"Authorization: bearer " + kToken.toUtf8(), host, accept, type}, 401,
         "Invalid Request: Missing or invalid bearer token"},
        {"two spaces", "POST", ping, {"Authorization: Bearer  " + kToken.toUtf8(), host, accept, type}, 401,
         "Invalid Request: Missing or invalid bearer token"},
        {"trailing characters", "POST", ping, {auth + "x", host, accept, type}, 401,
         "Invalid Request: Missing or invalid bearer token"},
        {"bad Host and bad token: the token first", "POST", ping, {"Host: evil.example:80", accept, type}, 401,
         "Invalid Request: Missing or invalid bearer token"},
        {"lower-case header names", "POST", ping,
         {"authorization: Bearer " + kToken.toUtf8(), "host: localhost:" + p, "accept: application/json",
          "content-type: application/json; charset=utf-8"},
         200, nullptr},
        {"Host without port", "POST", ping, {auth, "Host: 127.0.0.1", accept, type}, 421,
         "Invalid Request: Misdirected Request: Host header not allowed"},
        {"Host elsewhere", "POST", ping, {auth, "Host: example.com:" + p, accept, type}, 421,
         "Invalid Request: Misdirected Request: Host header not allowed"},
        {"IPv6 loopback Host", "POST", ping, {auth, "Host: [::1]:" + p, accept, type}, 200, nullptr},
        {"no Host", "POST", ping, {auth, accept, type}, 200, nullptr},
        {"web page Origin", "POST", ping, {auth, host, "Origin: https://evil.example", accept, type}, 403,
         "Invalid Request: Forbidden: Origin not allowed"},
        {"local dev server Origin", "POST", ping, {auth, host, "Origin: http://localhost:3000", accept, type}, 200,
         nullptr},
        {"https loopback Origin", "POST", ping, {auth, host, "Origin: https://127.0.0.1:3000", accept, type}, 403,
         "Invalid Request: Forbidden: Origin not allowed"},
        {"no Accept", "POST", ping, {auth, host, type}, 406,
         "Invalid Request: Not Acceptable: Client must accept application/json"},
        {"event stream only", "POST", ping, {auth, host, "Accept: text/event-stream", type}, 406,
         "Invalid Request: Not Acceptable: Client must accept application/json"},
        {"Accept list", "POST", ping, {auth, host, "Accept: text/html,  application/json;q=0.9", type}, 200, nullptr},
        {"no Content-Type", "POST", ping, {auth, host, accept}, 415,
         "Invalid Request: Unsupported Media Type: Content-Type must be application/json"},
        {"text Content-Type", "POST", ping, {auth, host, accept, "Content-Type: text/plain"}, 415,
         "Invalid Request: Unsupported Media Type: Content-Type must be application/json"},
        {"notification", "POST", note, {auth, host, accept, type}, 202, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray raw = c.method + " /mcp HTTP/1.1\r\n";
        for (const QByteArray& h : c.headers) raw += h + "\r\n";
        raw += "Content-Length: " + QByteArray::number(c.body.size()) + "\r\n\r\n" + c.body;
        const RawReply r = mcp_test::exchange(port(), raw);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 202) {
            EXPECT_TRUE(r.body.isEmpty());
            EXPECT_EQ(r.headers.value("content-length"), "0");
            continue;
        }
        EXPECT_EQ(r.headers.value("content-type"), "application/json");
        const json body = r.json();
        ASSERT_TRUE(body.is_object()) << r.body.constData();
        if (c.message) {
            EXPECT_EQ(body["error"]["message"], c.message);
            EXPECT_EQ(body["error"]["code"], c.status == 400 ? -32700 : -32600);
        } else {
            EXPECT_EQ(body["result"], json::object());
            EXPECT_EQ(body["id"], 5);
        }
    }
}

TEST_F(ServerFixture, ClientIdsComeBackAsSentAndTheServerSeesItsOwn) {
    startServer();
    for (const json& id : {json(0), json(7), json("abc"), json(2.5)}) {
        const RawReply r = call(request(id, "ping"));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.json()["id"], id) << r.body.constData();
    }
    // A refused request still gets the client's id back, not null.
    QList<QByteArray> wrong = goodHeaders(port());
    wrong[1] = "Authorization: Bearer wrong";
    const RawReply refused = call(request(5, "ping"), wrong);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.json()["id"], 5);
    // An unknown method: the library's own answer.
    const json unknown = call(request(9, "resources/list")).json();
    EXPECT_EQ(unknown["error"]["code"], -32601);
    EXPECT_EQ(unknown["error"]["message"], "Method not found");
    EXPECT_EQ(unknown["id"], 9);
}

// Ids are numbers of any size in JSON: each comes back as the client wrote it, never rounded.
TEST_F(ServerFixture, NumericIdsOfAnySizeComeBackExactly) {
    startServer();
    for (const char* id : {"9223372036854775807", "-9223372036854775808", "18446744073709551615", "18446744073709551616",
                           "123456789012345678901234567890", "-123456789012345678901234567890", "1.25", "1e300"}) {
        SCOPED_TRACE(id);
        const QByteArray body = QByteArray(R"({"jsonrpc":"2.0","method":"ping","id":)") + id + "}";
        const RawReply r = mcp_test::exchange(port(), mcp_test::post(body, goodHeaders(port())));
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.body.contains(QByteArray("\"id\":") + id + ",") || r.body.contains(QByteArray("\"id\":") + id + "}"))
            << r.body.constData();
        EXPECT_FALSE(r.body.contains("quillory-")) << r.body.constData();
    }
    // Refused, a large id is named as sent as well.
    QList<QByteArray> wrong = goodHeaders(port());
    wrong[1] = "Authorization: Bearer wrong";
    const RawReply refused = mcp_test::exchange(
        port(), mcp_test::post(R"({"jsonrpc":"2.0","method":"ping","id":123456789012345678901234567890})", wrong));
    EXPECT_EQ(refused.status, 401);
    EXPECT_TRUE(refused.body.contains("\"id\":123456789012345678901234567890")) << refused.body.constData();
}

// Holds tool calls until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    int pending = 0;
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Echoes each call's tool and arguments once the gate opens.
class GatedEcho : public MCPToolHandlers {
public:
    explicit GatedEcho(Gate& gate) : m_gate(gate) {}
    QCoro::Task<json> run(int toolIndex, json arguments) override {
        ++m_gate.pending;
        co_await qCoro(&m_gate, &Gate::opened);
        co_return MCPTools::jsonResult({{"tool", MCPTools::names()[toolIndex].toStdString()}, {"arguments", arguments}});
    }

private:
    Gate& m_gate;
};

TEST_F(ServerFixture, TwoConcurrentRequestsWithTheSameIdEachGetTheirOwnAnswer) {
    Gate gate;
    int& pending = gate.pending;
    GatedEcho tools(gate);
    startServer(&tools);
    mcp_test::RawClient a(port()), b(port());
    a.send(mcp_test::post(QByteArray::fromStdString(request(1, "tools/call", {{"name", "get_clipboard_item"}, {"arguments", {{"n", 1}}}}).dump()),
                          goodHeaders(port())));
    b.send(mcp_test::post(QByteArray::fromStdString(request(1, "tools/call", {{"name", "search_clipboard_history"}, {"arguments", {{"n", 2}}}}).dump()),
                          goodHeaders(port())));
    ASSERT_TRUE(testing_support::spinUntil([&] { return pending == 2; }));
    gate.open();
    ASSERT_TRUE(a.waitClosed());
    ASSERT_TRUE(b.waitClosed());
    for (auto [client, tool, n] : {std::tuple{&a, "get_clipboard_item", 1}, std::tuple{&b, "search_clipboard_history", 2}}) {
        const json body = client->reply().json();
        EXPECT_EQ(body["id"], 1);
        const json text = json::parse(body["result"]["content"][0]["text"].get<std::string>());
        EXPECT_EQ(text["tool"], tool);
        EXPECT_EQ(text["arguments"]["n"], n);
    }
}

TEST_F(ServerFixture, InitializeNegotiatesTheProtocolVersion) {
    startServer();
    for (const auto& [asked, answered] : std::vector<std::pair<json, std::string>>{
             {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
             {"2025-11-25", "2025-11-25"}, {"1999-01-01", "2025-11-25"}, {json(), "2025-11-25"}}) {
        json params = {{"capabilities", json::object()}, {"clientInfo", {{"name", "t"}, {"version", "1"}}}};
        if (!asked.is_null()) params["protocolVersion"] = asked;
        const json body = call(request(1, "initialize", params)).json();
        EXPECT_EQ(body["result"]["protocolVersion"], answered);
        EXPECT_EQ(body["result"]["serverInfo"]["name"], "Quillory");
        EXPECT_EQ(body["result"]["serverInfo"]["version"], QUILLORY_VERSION);
        EXPECT_EQ(body["result"]["capabilities"], json({{"tools", {{"listChanged", false}}}}));
        EXPECT_EQ(body["result"]["instructions"], MCPServer::instructions().toStdString());
    }
}

TEST_F(ServerFixture, ToolsListAndAMisspelledToolCall) {
    startServer();
    const json list = call(request(2, "tools/list")).json();
    EXPECT_EQ(list["result"]["tools"], MCPTools::definitions());
    EXPECT_FALSE(list["result"].contains("nextCursor"));
    const json bad = call(request(3, "tools/call", {{"name", "List_Clipboard_History"}})).json();
    EXPECT_EQ(bad["result"]["isError"], true);
    EXPECT_EQ(bad["result"]["content"][0]["text"], "Unknown tool: List_Clipboard_History");
}

json discoveryFile() {
    const QByteArray bytes = AtomicFile::read(MCPConfig::discoveryFilePath());
    return json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

TEST_F(ServerFixture, StartAndStop) {
    makeServer();
    // A stop while stopped removes a stale file and counts a generation.
    ASSERT_TRUE(AtomicFile::write(MCPConfig::discoveryFilePath(), "{\"port\":1}").isEmpty());
    runSync(m_server->stop());
    EXPECT_FALSE(QFile::exists(MCPConfig::discoveryFilePath()));
    EXPECT_EQ(m_server->generation(), 1);

    runSync(m_server->start());
    const quint16 first = *m_server->port();
    EXPECT_EQ(discoveryFile()["port"], first);
    EXPECT_EQ(discoveryFile()["token"], kToken.toStdString());
    // A second start changes nothing.
    runSync(m_server->start());
    EXPECT_EQ(*m_server->port(), first);

    // Restart: a new port, the file names it, the old port is closed.
    runSync(m_server->stop());
    EXPECT_FALSE(QFile::exists(MCPConfig::discoveryFilePath()));
    EXPECT_FALSE(m_server->isRunning());
    runSync(m_server->start());
    const quint16 second = *m_server->port();
    EXPECT_NE(second, first);
    EXPECT_EQ(discoveryFile()["port"], second);
    EXPECT_EQ(discoveryFile()["url"], QStringLiteral("http://127.0.0.1:%1/mcp").arg(second).toStdString());
    EXPECT_EQ(call(request(1, "ping")).status, 200);
}

TEST_F(ServerFixture, AStopDuringAStartLeavesNothingBehind) {
    makeServer();
    bool done = false;
    QCoro::Task<> starting = mcp_test::markDone(m_server->start(), &done);
    EXPECT_TRUE(m_server->isRunning());
    runSync(m_server->stop());
    ASSERT_TRUE(testing_support::spinUntil([&] { return done; }));
    EXPECT_FALSE(m_server->isRunning());
    EXPECT_FALSE(m_server->port().has_value());
    testing_support::drainEvents();
    EXPECT_FALSE(QFile::exists(MCPConfig::discoveryFilePath()));
}

TEST_F(ServerFixture, NoRandomBytesNoTokenNoServer) {
    m_keychain.items.clear();
    MCPServer::Environment env;
    env.keychain = &m_keychain;
    env.defaults = &m_defaults;
    env.clock = &m_clock;
    env.random = [](unsigned char*, std::size_t) { return false; };
    m_server = std::make_unique<MCPServer>(env);
    runSync(m_server->start());
    EXPECT_FALSE(m_server->isRunning());
    EXPECT_FALSE(m_server->port().has_value());
    EXPECT_FALSE(QFile::exists(MCPConfig::discoveryFilePath()));
    EXPECT_TRUE(m_keychain.items.isEmpty());
    EXPECT_TRUE(Logger::sessionLines().filter("MCP server.start failed: the system gave no random bytes").size() >= 1);
}

TEST_F(ServerFixture, ATokenMadeAtStartComesFromTheHandedInRandomSource) {
    m_keychain.items.clear();
    makeServer();
    runSync(m_server->start());
    ASSERT_TRUE(m_server->isRunning());
    const QString made = m_keychain.items.value(FakeKeychain::key(MCPConfig::kKeychainService, MCPConfig::kKeychainAccount));
    EXPECT_EQ(made, QString::fromLatin1(QByteArray(32, char(0x5a)).toBase64(QByteArray::Base64UrlEncoding |
                                                                             QByteArray::OmitTrailingEquals)));
}

TEST(MCPServerConstruction, EveryCollaboratorHasToBeHandedInAndAMissingOneIsNamed) {
    FakeKeychain keychain;
    UserDefaults defaults;
    ManualClock clock;
    using Env = MCPServer::Environment;
    testing_support::expectEachMissingOneIsNamed<Env>(
        {{"keychain", [](Env& e) { e.keychain = nullptr; }},
         {"defaults", [](Env& e) { e.defaults = nullptr; }},
         {"clock", [](Env& e) { e.clock = nullptr; }},
         {"random source", [](Env& e) { e.random = nullptr; }}},
        [&] {
            Env env;
            env.keychain = &keychain;
            env.defaults = &defaults;
            env.clock = &clock;
            env.random = testing_support::fixedRandomFill(1);
            return env;
        },
        [](Env env) { MCPServer server(std::move(env)); });
}

TEST_F(ServerFixture, ARequestStillInFlightAfterAStopIsToldTheTransportEnded) {
    startServer();
    mcp_test::RawClient client(port());
    // The head has come, the body not yet: the stop lands in between.
    const QByteArray whole = mcp_test::post(QByteArray::fromStdString(request(4, "ping").dump()), goodHeaders(port()));
    client.send(whole.left(whole.size() - 3));
    ASSERT_TRUE(testing_support::spinUntil([&] { return m_server->receivedBytes() == whole.size() - 3; }, 5000));
    runSync(m_server->stop());
    client.send(whole.right(3));
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.reply().status, 404);
    EXPECT_EQ(client.reply().json()["error"]["message"], "Invalid Request: Not Found: Transport has been terminated");
    EXPECT_EQ(client.reply().json()["id"], 4);
}

}  // namespace

#include "MCPServerTest.moc"

namespace {

TEST_F(ServerFixture, AFailedStartSaysWhyUntilAGoodStartOrAStop) {
    makeServer();
    int notices = 0;
    QObject::connect(m_server.get(), &MCPServer::stateChanged, [&] { ++notices; });
    m_keychain.failReads = true;
    runSync(m_server->start());
    EXPECT_FALSE(m_server->isRunning());
    const QString failure = m_server->startFailure().value_or(QString());
    EXPECT_TRUE(failure.startsWith(QStringLiteral("The AI tools server couldn’t start: "))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("the keychain is locked"))) << failure.toStdString();
    EXPECT_EQ(notices, 1);

    m_keychain.failReads = false;
    runSync(m_server->start());
    EXPECT_TRUE(m_server->isRunning());
    EXPECT_FALSE(m_server->startFailure());
    EXPECT_EQ(notices, 2);
    runSync(m_server->stop());
    EXPECT_EQ(notices, 3);
    EXPECT_FALSE(m_server->startFailure());
}


// Hostile bodies from anyone who finds the port, a web page included (no token, a browser's
// Origin, the text/plain of a request a page may send unasked): every one is answered, and the
// server goes on serving.
TEST_F(ServerFixture, DeepNestingIsRefusedBeforeAnyCheckAndTheServerLivesOn) {
    startServer();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port());
    const QByteArray auth = "Authorization: Bearer " + kToken.toUtf8();
    const QByteArray jsonType = "Content-Type: application/json";
    const QByteArray plain = "Content-Type: text/plain;charset=UTF-8";
    const QByteArray origin = "Origin: https://evil.example";
    const QByteArray accept = "Accept: application/json";
    const auto nested = [](int depth, const QByteArray& open, const QByteArray& close) {
        return open.repeated(depth) + close.repeated(depth);
    };
    const auto ping = [](const QByteArray& params) {
        return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + params + "}";
    };
    const char* tooDeep = "Parse error: Invalid JSON: Invalid JSON-RPC message";
    const char* noToken = "Invalid Request: Missing or invalid bearer token";
    struct Case {
        const char* name;
        QByteArray body;
        QList<QByteArray> headers;
        int status;
        const char* message;
        nlohmann::json id;
    };
    const std::vector<Case> cases = {
        {"100 deep", ping(nested(100, "[", "]")), {host, accept, jsonType}, 400, tooDeep, nullptr},
        {"100 deep from a page", ping(nested(100, "[", "]")), {host, origin, plain}, 400, tooDeep, nullptr},
        // Without the token, a body past the 64 KiB every connection may hold is never read:
        // the head is answered as soon as it ends, so its id is unknown.
        {"50,000 deep", ping(nested(50000, "[", "]")), {host, accept, jsonType}, 401, noToken, nullptr},
        {"50,000 deep from a page", ping(nested(50000, "[", "]")), {host, origin, plain}, 401, noToken, nullptr},
        {"50,000 open, never closed", ping(QByteArray(50000, '[')), {host, origin, plain}, 400, tooDeep, nullptr},
        {"50,000 deep objects", ping(nested(50000, R"({"a":)", "}")), {host, accept, jsonType}, 401, noToken, nullptr},
        {"50,000 deep id", R"({"jsonrpc":"2.0","method":"ping","id":)" + nested(50000, "[", "]") + "}",
         {host, origin, plain}, 401, noToken, nullptr},
        {"50,000 deep with the token", ping(nested(50000, "[", "]")), {host, auth, accept, jsonType}, 400, tooDeep, nullptr},
        {"50,000 deep from a page with the token", ping(nested(50000, "[", "]")), {host, auth, origin, plain}, 400,
         tooDeep, nullptr},
        {"50,000 deep objects with the token", ping(nested(50000, R"({"a":)", "}")), {host, auth, accept, jsonType}, 400,
         tooDeep, nullptr},
        {"50,000 deep id with the token", R"({"jsonrpc":"2.0","method":"ping","id":)" + nested(50000, "[", "]") + "}",
         {host, auth, origin, plain}, 400, tooDeep, nullptr},
        {"deep even with the token", ping(nested(100, "[", "]")), {host, auth, accept, jsonType}, 400, tooDeep, nullptr},
        {"65 deep is one too many", ping(nested(64, "[", "]")), {host, auth, accept, jsonType}, 400, tooDeep, nullptr},
        {"64 deep reaches the token check", ping(nested(63, "[", "]")), {host, origin, plain}, 401, noToken, 1},
        {"brackets in a string are text", ping("[\"" + QByteArray(50000, '[') + "\"]"), {host, accept, jsonType}, 401,
         noToken, 1},
        {"64 deep from a page with the token", ping(nested(63, "[", "]")), {host, auth, origin, accept, plain}, 403,
         "Invalid Request: Forbidden: Origin not allowed", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawReply r = mcp_test::exchange(port(), mcp_test::post(c.body, c.headers));
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(r.status, c.status);
        const nlohmann::json body = r.json();
        EXPECT_EQ(body["error"]["message"], c.message) << r.body.left(200).constData();
        EXPECT_EQ(body["id"], c.id);
    }
    // Within the limit, the deepest message is served, as always.
    const RawReply deepest = mcp_test::exchange(port(), mcp_test::post(ping(nested(63, "[", "]")), goodHeaders(port())));
    EXPECT_EQ(deepest.body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
    const RawReply after = call(request(5, "ping"));
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, R"({"id":5,"jsonrpc":"2.0","result":{}})");
    EXPECT_TRUE(m_server->isRunning());
}

// Heads without the token that declare large bodies and never send them hold nothing: each is
// answered 401 as soon as it ends, and an authenticated request of 900 KB is served while they
// are still connected.
TEST_F(ServerFixture, TokenlessHeadsDeclaringLargeBodiesLeaveTheBudgetToAuthenticatedRequests) {
    struct LengthEcho : MCPToolHandlers {
        QCoro::Task<json> run(int toolIndex, json arguments) override {
            co_return MCPTools::jsonResult(
                {{"tool", MCPTools::names()[toolIndex].toStdString()}, {"length", arguments["text"].get<std::string>().size()}});
        }
    } tools;
    startServer(&tools);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port());
    std::vector<std::unique_ptr<mcp_test::RawClient>> tokenless;
    for (int i = 0; i < 5; ++i) {
        tokenless.push_back(std::make_unique<mcp_test::RawClient>(port()));
        tokenless.back()->send("POST /mcp HTTP/1.1\r\n" + host +
                               "\r\nAccept: application/json\r\nContent-Type: application/json\r\nContent-Length: 16000000\r\n\r\n");
    }
    for (const auto& client : tokenless) {
        ASSERT_TRUE(client->waitClosed(5000));
        const RawReply r = client->reply();
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.json()["error"]["message"], "Invalid Request: Missing or invalid bearer token");
    }
    // Still connected, they hold no budget: the large authenticated request fits.
    const std::string text(900 * 1000, 'p');
    const RawReply pushed =
        call(request(3, "tools/call", {{"name", "push_to_clipboard"}, {"arguments", {{"text", text}}}}), goodHeaders(port()));
    EXPECT_EQ(pushed.status, 200) << pushed.bytes.left(200).constData();
    const json result = json::parse(pushed.json()["result"]["content"][0]["text"].get<std::string>(), nullptr, false);
    EXPECT_EQ(result["length"], text.size());
}

// A bounded fuzz of the endpoint: valid messages with mutated bodies behind a sound head, and
// whole requests mutated anywhere, head included. Every exchange ends, and a valid request is
// served afterwards.
TEST_F(ServerFixture, FuzzedRequestsAreAllAnsweredOrClosedAndTheServerLivesOn) {
    startServer();
    std::mt19937 random(20260154);
    const auto below = [&random](size_t n) { return n == 0 ? size_t(0) : size_t(random() % n); };
    const std::vector<QByteArray> seeds = {
        QByteArray::fromStdString(request(1, "ping").dump()),
        QByteArray::fromStdString(request("a", "initialize", {{"protocolVersion", "2025-06-18"},
                                                               {"capabilities", json::object()},
                                                               {"clientInfo", {{"name", "f"}, {"version", "1"}}}}).dump()),
        QByteArray::fromStdString(request(2, "tools/list").dump()),
        QByteArray::fromStdString(request(3, "tools/call", {{"name", "list_clipboard_history"}, {"arguments", {{"limit", 3}}}}).dump()),
        QByteArray::fromStdString(request(4, "tools/call", {{"name", "push_to_clipboard"}, {"arguments", {{"text", "x"}}}}).dump()),
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","id":9,"result":{}})",
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
    };
    const std::vector<QByteArray> pieces = {"[", "]", "{", "}", "\"", ":", ",", "\\", "\\u", "\\ud800", "null", "-0",
                                            "1e999999", "123456789012345678901234567890", "\xff", "\xc3", QByteArray(1, '\0'),
                                            "\r\n", "\r\n\r\n", " ", "[[[[[[[[[[[[[[[[", "{\"a\":{\"a\":{\"a\":"};
    const auto mutate = [&](QByteArray bytes) {
        const int steps = 1 + int(below(4));
        for (int s = 0; s < steps; ++s) {
            const size_t at = below(size_t(bytes.size()) + 1);
            switch (below(7)) {
            case 0:
                if (!bytes.isEmpty()) bytes[qsizetype(below(size_t(bytes.size())))] = char(random());
                break;
            case 1: bytes.insert(qsizetype(at), pieces[below(pieces.size())]); break;
            case 2: bytes.remove(qsizetype(at), qsizetype(below(16))); break;
            case 3: bytes.insert(qsizetype(at), bytes.mid(qsizetype(below(size_t(bytes.size()))), qsizetype(below(32)))); break;
            case 4: bytes.truncate(qsizetype(at)); break;
            case 5: bytes.insert(qsizetype(at), QByteArray(qsizetype(1 + below(5000)), below(2) ? '[' : '{')); break;
            default: bytes.insert(qsizetype(at), QByteArray(qsizetype(below(8)), char(random()))); break;
            }
        }
        return bytes;
    };
    const QByteArray p = QByteArray::number(port());
    const std::vector<QByteArray> headerPool = {"Authorization: Bearer " + kToken.toUtf8(), "Host: 127.0.0.1:" + p,
                                                "Accept: application/json", "Content-Type: application/json",
                                                "Content-Type: text/plain", "Origin: https://evil.example",
                                                "Origin: http://localhost:" + p, "Host: evil.example"};
    const std::set<int> statuses = {200, 202, 400, 401, 403, 406, 413, 415, 421};
    int answered = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        QList<QByteArray> headers;
        for (const QByteArray& h : headerPool)
            if (below(3) != 0) headers.push_back(h);
        const QByteArray body = mutate(seeds[below(seeds.size())]);
        mcp_test::RawClient client(port());
        ASSERT_TRUE(client.connected());
        if (round % 3 != 2) {
            // A sound head: the request is complete, so it is answered.
            client.send(mcp_test::post(body, headers));
            ASSERT_TRUE(client.waitClosed());
            const RawReply r = client.reply();
            ASSERT_TRUE(statuses.count(r.status)) << r.bytes.left(300).constData();
            if (r.status != 202) {
                ASSERT_FALSE(r.json().is_discarded()) << r.body.left(300).constData();
            }
            ++answered;
        } else {
            // Anything at all, then the end of the stream: the connection ends either way.
            client.send(mutate(mcp_test::post(body, headers)));
            client.finishSending();
            ASSERT_TRUE(client.waitClosed());
        }
    }
    EXPECT_EQ(answered, 2000);
    const RawReply after = call(request(5, "ping"));
    EXPECT_EQ(after.body, R"({"id":5,"jsonrpc":"2.0","result":{}})");
}

}  // namespace
