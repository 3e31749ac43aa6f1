#include "Platform/UserDefaults.h"
#include "Providers/NetworkError.h"
#include "Providers/OllamaProvider.h"
#include "Providers/OllamaResolveCache.h"
#include "Providers/ProviderError.h"
#include "support/EventLoopUtil.h"
#include "support/FakeOllamaServer.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QEventLoop>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using Server = FakeOllamaServer;

struct Outcome {
    QStringList snapshots;
    QList<int> linesSentAtSnapshot;  // what the server had written when each snapshot arrived
    std::optional<QString> providerError;
    std::optional<NetworkError::Kind> networkError;
    bool cancelled = false;
    bool finished = false;
};

QCoro::Task<Outcome> consume(SnapshotStream stream, const Server* server = nullptr, int stopAfter = -1,
                             std::shared_ptr<int> seen = nullptr) {
    Outcome out;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            out.snapshots << *it;
            if (seen) ++*seen;
            if (server) out.linesSentAtSnapshot << server->chatLinesWritten();
            if (out.snapshots.size() == stopAfter) co_return out;
            co_await ++it;
        }
        out.finished = true;
    } catch (const ProviderError& e) {
        out.providerError = e.message();
    } catch (const NetworkError& e) {
        out.networkError = e.kind();
    } catch (const CancelledError&) {
        out.cancelled = true;
    }
    co_return out;
}

// Runs the event loop until the condition holds (a guard against hanging, not a wait for time).
bool spinUntil(const std::function<bool()>& condition, int limitMs = 5000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A coroutine started now, whose result is collected later.
template <typename T>
struct Running {
    std::optional<T> result;
    QCoro::Task<> task;
    explicit Running(QCoro::Task<T> t) : task(run(std::move(t))) {}
    QCoro::Task<> run(QCoro::Task<T> t) { result.emplace(co_await t); }
    T get() {
        EXPECT_TRUE(spinUntil([this] { return result.has_value(); }));
        return result.value();
    }
};

class OllamaProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults.set(QStringLiteral("ollamaHost"), server.baseAddress());
    }

    static TransformRequest request(std::optional<double> temperature = std::nullopt) {
        return TransformRequest{QStringLiteral("Translate to French."), QStringLiteral("Good morning"), temperature};
    }
    static Server::ChatScript reply(const QStringList& pieces, int delayMs = 0) {
        Server::ChatScript script;
        for (const QString& p : pieces) script.lines.push_back({Server::contentLine(p), delayMs});
        script.lines.push_back({Server::doneLine(), delayMs});
        return script;
    }

    UserDefaults defaults;
    ManualClock clock;
    Server server;
    OllamaResolveCache cache;
    QNetworkAccessManager network;
    OllamaProvider engine{cache, clock, defaults, network};
};

TEST_F(OllamaProviderTest, ChoosesAChatModelAndSendsTheExactBody) {
    server.models = {"nomic-embed-text", "qwen3", "llama3.2", "mistral"};
    server.capabilities = {{"qwen3", {"completion", "thinking"}}, {"llama3.2", {"completion"}}, {"mistral", {"completion"}}};
    server.chat = reply({"Bon", "jour"});

    const Outcome out = testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.snapshots, (QStringList{"Bon", "Bonjour"}));
    // Embedding models are never asked; the thinking model is asked first and passed over;
    // asking stops at the first model without "thinking".
    EXPECT_EQ(server.paths(), (QList<QByteArray>{"/api/tags", "/api/show", "/api/show", "/api/chat"}));
    EXPECT_EQ(server.requests()[1].body, R"({"model":"qwen3"})");
    EXPECT_EQ(server.requests()[2].body, R"({"model":"llama3.2"})");
    EXPECT_EQ(server.requests()[1].contentType, "application/json");
    const auto& chat = server.requests()[3];
    EXPECT_EQ(chat.method, "POST");
    EXPECT_EQ(chat.contentType, "application/json");
    EXPECT_EQ(chat.body,
              R"({"model":"llama3.2","messages":[{"role":"system","content":"Translate to French."},)"
              R"({"role":"user","content":"Good morning"}],"stream":true,"keep_alive":"15m"})");
    EXPECT_EQ(defaults.string(QStringLiteral("ollamaLastUsedModel")), QStringLiteral("llama3.2"));
}

TEST_F(OllamaProviderTest, TemperatureGoesIntoOptions) {
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("llama3.2"));
    server.chat = reply({"x"});
    testing_support::waitFor(consume(engine.transform(request(0.2))));
    const nlohmann::ordered_json body = nlohmann::ordered_json::parse(server.requests().back().body.toStdString());
    std::vector<std::string> keys;
    for (const auto& [k, v] : body.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "messages", "stream", "options", "keep_alive"}));
    EXPECT_EQ(body["options"].dump(), R"({"temperature":0.2})");
}

TEST_F(OllamaProviderTest, ModelChoiceRules) {
    struct Case {
        QStringList models;
        QHash<QString, QStringList> capabilities;
        std::optional<QString> chosen;
        std::optional<QString> error;
    };
    const std::vector<Case> cases = {
        {{"nomic-embed-text", "qwen3"}, {{"qwen3", {"thinking"}}}, "qwen3", std::nullopt},
        {{"Nomic-EMBED-text"}, {}, std::nullopt, "no chat-capable Ollama models installed"},
        // Capabilities that cannot be had count as "no thinking".
        {{"deepseek-r1", "phi"}, {}, "deepseek-r1", std::nullopt},
        {{"a-think", "b-think"}, {{"a-think", {"thinking"}}, {"b-think", {"thinking", "tools"}}}, "a-think", std::nullopt},
    };
    for (const Case& c : cases) {
        Server s;
        s.models = c.models;
        s.capabilities = c.capabilities;
        s.chat = reply({"ok"});
        defaults.set(QStringLiteral("ollamaHost"), s.baseAddress());
        const Outcome out = testing_support::waitFor(consume(engine.transform(request())));
        EXPECT_EQ(out.providerError, c.error) << c.models.join(',').toStdString();
        if (c.chosen) {
            ASSERT_EQ(s.count("/api/chat"), 1);
            EXPECT_EQ(nlohmann::json::parse(s.requests().back().body.toStdString())["model"], c.chosen->toStdString());
        } else {
            EXPECT_EQ(s.count("/api/chat"), 0);
        }
    }
}

TEST_F(OllamaProviderTest, ChosenModelSkipsTheListAndAMissingOneFailsWithTheStatus) {
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral(" gone:latest"));
    server.chat.status = 404;
    const Outcome out = testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_EQ(out.providerError, QStringLiteral("Ollama returned HTTP 404"));
    EXPECT_EQ(server.paths(), QList<QByteArray>{"/api/chat"});
    // Used unchanged, untrimmed.
    EXPECT_EQ(nlohmann::json::parse(server.requests().back().body.toStdString())["model"], " gone:latest");
}

TEST_F(OllamaProviderTest, ModelChoiceIsCachedForFifteenSecondsOnTheClock) {
    server.models = {"llama3.2"};
    server.capabilities = {{"llama3.2", {"completion"}}};
    server.chat = reply({"ok"});
    testing_support::waitFor(consume(engine.transform(request())));
    clock.advance(14.9);
    testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_EQ(server.count("/api/tags"), 1);
    EXPECT_EQ(server.count("/api/show"), 1);
    EXPECT_EQ(server.count("/api/chat"), 2);
    clock.advance(0.1);
    testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_EQ(server.count("/api/tags"), 2);
    EXPECT_EQ(server.count("/api/show"), 2);
}

TEST_F(OllamaProviderTest, AvailabilityReasonsAndModelList) {
    server.models = {};
    EXPECT_EQ(testing_support::waitFor(engine.availability()), ProviderAvailability::unavailable(QStringLiteral("no models installed")));
    server.models = {"llama3.2", "qwen3"};
    EXPECT_TRUE(testing_support::waitFor(engine.availability()).isAvailable());
    EXPECT_EQ(testing_support::waitFor(engine.listModels()), (QStringList{"llama3.2", "qwen3"}));

    server.tagsStatus = 500;
    EXPECT_EQ(testing_support::waitFor(engine.availability()).reason(), QStringLiteral("not running"));
    try {
        testing_support::waitFor(engine.listModels());
        ADD_FAILURE() << "a 500 must fail";
    } catch (const ProviderError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ollama returned an unexpected response"));
    }
    server.tagsStatus = 200;
    server.tagsRawBody = QByteArray(R"({"tags":[]})");
    EXPECT_EQ(testing_support::waitFor(engine.availability()).reason(), QStringLiteral("not running"));

    // No server at all.
    quint16 closedPort;
    {
        Server gone;
        closedPort = gone.port();
    }
    defaults.set(QStringLiteral("ollamaHost"), QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    EXPECT_EQ(testing_support::waitFor(engine.availability()).reason(), QStringLiteral("not running"));
    EXPECT_THROW(testing_support::waitFor(engine.listModels()), NetworkError);
}

TEST_F(OllamaProviderTest, CapabilitiesAreEmptyWhenTheyCannotBeHad) {
    server.capabilities = {{"qwen3", {"completion", "thinking"}}};
    EXPECT_EQ(testing_support::waitFor(engine.modelCapabilities(QStringLiteral("qwen3"))), (QStringList{"completion", "thinking"}));
    EXPECT_TRUE(testing_support::waitFor(engine.modelCapabilities(QStringLiteral("unknown"))).isEmpty());  // 404
    server.showStatus = 500;
    EXPECT_TRUE(testing_support::waitFor(engine.modelCapabilities(QStringLiteral("qwen3"))).isEmpty());
}

TEST_F(OllamaProviderTest, BaseAddressFallsBackToTheDefaultAndKeepsAPath) {
    for (const QString& bad : {QString(), QStringLiteral("not an address"), QStringLiteral("file:///etc/passwd"),
                               QStringLiteral("http://")}) {
        defaults.set(QStringLiteral("ollamaHost"), bad);
        EXPECT_EQ(OllamaProvider::baseURL(defaults), QUrl(QStringLiteral("http://127.0.0.1:11434"))) << bad.toStdString();
    }
    defaults.remove(QStringLiteral("ollamaHost"));
    EXPECT_EQ(OllamaProvider::baseURL(defaults).toString(), OllamaProvider::defaultHost());

    defaults.set(QStringLiteral("ollamaHost"), server.baseAddress() + QStringLiteral("/proxy/ollama"));
    server.models = {"m"};
    EXPECT_EQ(testing_support::waitFor(engine.listModels()), QStringList{"m"});
    EXPECT_EQ(server.requests().back().path, "/proxy/ollama/api/tags");
}

TEST_F(OllamaProviderTest, SnapshotsArriveAsLinesArrive) {
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("m"));
    server.chat.lines = {
        {Server::contentLine("A"), 0},
        {Server::contentLine(""), 40},        // no content: nothing yielded
        {"this is not json", 0},              // skipped
        {R"({"message":{"content":7}})", 0},  // wrong type: skipped
        {Server::contentLine("B"), 40},
        {Server::contentLine("C\u00e9"), 40},
        {Server::doneLine(), 40},
        {Server::contentLine("after done"), 0},
    };
    const Outcome out = testing_support::waitFor(consume(engine.transform(request()), &server));
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.snapshots, (QStringList{"A", "AB", "ABC\u00e9"}));
    // Each snapshot reached the consumer before the server wrote the next line.
    EXPECT_EQ(out.linesSentAtSnapshot, (QList<int>{1, 5, 6}));
}

TEST_F(OllamaProviderTest, ReplyWithoutContentFinishesEmpty) {
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("m"));
    server.chat.lines = {{Server::doneLine(), 0}};
    const Outcome out = testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_TRUE(out.finished);
    EXPECT_TRUE(out.snapshots.isEmpty());
}

TEST_F(OllamaProviderTest, ErrorLinesEndTheStream) {
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("m"));
    // Before any content, and mid-stream with content in the same line.
    server.chat.lines = {{R"({"error":"model requires more system memory"})", 0}};
    Outcome out = testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_EQ(out.providerError, QStringLiteral("model requires more system memory"));
    EXPECT_TRUE(out.snapshots.isEmpty());

    server.chat.lines = {{Server::contentLine("A"), 0}, {R"({"error":"boom","message":{"content":"X"}})", 10},
                         {Server::doneLine(), 0}};
    out = testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_EQ(out.snapshots, QStringList{"A"});
    EXPECT_EQ(out.providerError, QStringLiteral("boom"));
}

TEST_F(OllamaProviderTest, DroppedConnectionIsAnErrorNotAnEnd) {
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("m"));
    server.chat.lines = {{Server::contentLine("A"), 0}, {Server::contentLine("B"), 10}};
    server.chat.ending = Server::Ending::drop;
    const Outcome out = testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_EQ(out.snapshots, (QStringList{"A", "AB"}));
    EXPECT_FALSE(out.finished);
    EXPECT_TRUE(out.networkError.has_value());
}

TEST_F(OllamaProviderTest, TimeOutsRunOnTheClock) {
    // The model list gives up after 1.5 s without an answer.
    server.tagsStall = true;
    Running<ProviderAvailability> availability(engine.availability());
    ASSERT_TRUE(spinUntil([&] { return server.count("/api/tags") == 1; }));
    clock.advance(1.4);
    QCoreApplication::processEvents();
    EXPECT_FALSE(availability.result.has_value());
    clock.advance(0.1);
    EXPECT_EQ(availability.get().reason(), QStringLiteral("not running"));

    // A chat that stalls after its first line fails after 120 s of silence.
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("m"));
    server.chat.lines = {{Server::contentLine("A"), 0}};
    server.chat.ending = Server::Ending::stall;
    auto seen = std::make_shared<int>(0);
    Running<Outcome> chat(consume(engine.transform(request()), nullptr, -1, seen));
    ASSERT_TRUE(spinUntil([&] { return *seen == 1; }));
    clock.advance(119.0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(chat.result.has_value());
    clock.advance(1.0);
    const Outcome out = chat.get();
    EXPECT_EQ(out.snapshots, QStringList{"A"});
    EXPECT_EQ(out.networkError, NetworkError::Kind::timedOut);
    EXPECT_TRUE(spinUntil([&] { return server.chatsClosedByClient() == 1; }));
}

TEST_F(OllamaProviderTest, DroppingTheStreamClosesTheConnection) {
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("m"));
    server.chat.lines = {{Server::contentLine("A"), 0}};
    server.chat.ending = Server::Ending::stall;
    const Outcome out = testing_support::waitFor(consume(engine.transform(request()), nullptr, 1));
    EXPECT_EQ(out.snapshots, QStringList{"A"});
    EXPECT_TRUE(spinUntil([&] { return server.chatsClosedByClient() == 1; }));
}

TEST_F(OllamaProviderTest, CancellingTheRequestEndsTheStreamAndClosesTheConnection) {
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("m"));
    server.chat.lines = {{Server::contentLine("A"), 0}};
    server.chat.ending = Server::Ending::stall;
    TransformRequest r = request();
    CancellationToken token;
    r.cancellation = token;
    Running<Outcome> chat(consume(engine.transform(r)));
    ASSERT_TRUE(spinUntil([&] { return server.chatLinesWritten() == 1; }));
    token.cancel();
    const Outcome out = chat.get();
    EXPECT_TRUE(out.cancelled);
    EXPECT_TRUE(spinUntil([&] { return server.chatsClosedByClient() == 1; }));
}

}  // namespace

// A hostile or broken server cannot make a reply grow without end: a line without a line end,
// a reply over 1 MiB of text and a reply that trickles past the overall deadline each end the
// attempt with a failure, and the connection is closed.
TEST_F(OllamaProviderTest, RepliesAreBoundedInSizeAndTime) {
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("m"));

    server.chat.lines = {{Server::contentLine("A"), 0}};
    server.chat.ending = Server::Ending::endlessLine;
    Outcome out = testing_support::waitFor(consume(engine.transform(request())));
    const qint64 sentWhenItFailed = server.endlessBytesWritten();
    server.stopEndlessLines();
    EXPECT_EQ(out.snapshots, QStringList{"A"});
    EXPECT_EQ(out.networkError, NetworkError::Kind::other);
    // It gave up while the line was still coming (old code waited for its end, which never comes).
    // How far the server got meanwhile is the limit plus Qt's read-ahead, which is bounded.
    EXPECT_LT(sentWhenItFailed, server.chat.endlessLineBytes);
    EXPECT_LT(sentWhenItFailed, qint64(32) << 20);

    const QString piece(64 * 1024, QLatin1Char('y'));
    server.chat = reply(QStringList(17, piece));
    out = testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_EQ(out.providerError, QStringLiteral("Ollama's reply went over 1 MiB of text"));
    EXPECT_EQ(out.snapshots.size(), 16);

    server.chat = Server::ChatScript{};
    server.chat.lines = {{Server::contentLine("t"), 0}};
    server.chat.ending = Server::Ending::stall;
    auto seen = std::make_shared<int>(0);
    Running<Outcome> trickle(consume(engine.transform(request()), nullptr, -1, seen));
    // A line every 100 s never lets the 120 s idle limit fire; the 600 s deadline still does.
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(spinUntil([&] { return *seen == i; }));
        clock.advance(100.0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(trickle.result.has_value()) << i;
        server.pushChatLine(Server::contentLine("t"));
    }
    ASSERT_TRUE(spinUntil([&] { return *seen == 6; }));
    clock.advance(100.0);
    out = trickle.get();
    EXPECT_EQ(out.snapshots.size(), 6);
    EXPECT_EQ(out.networkError, NetworkError::Kind::timedOut);
}

// The fake server on a thread of its own: it goes on sending while the test's thread is busy.
class ServerOnItsOwnThread {
public:
    explicit ServerOnItsOwnThread(const std::function<void(Server&)>& script) {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&m_context, [&] {
            m_server = std::make_unique<Server>();
            script(*m_server);
        }, Qt::BlockingQueuedConnection);
    }
    ~ServerOnItsOwnThread() {
        QMetaObject::invokeMethod(&m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // Only its thread-safe counters are read from the test's thread.
    const Server& server() const { return *m_server; }
    QString baseAddress() const { return m_server->baseAddress(); }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<Server> m_server;
};

// Qt's network thread reads on while the main thread is busy (a huge copy being recorded, say).
// Whatever the reply's length, it may hold no more than a little of it unread: what the server
// gets to send meanwhile stays within the socket buffers.
TEST_F(OllamaProviderTest, ABusyMainThreadDoesNotLetTheReplyPileUp) {
    ServerOnItsOwnThread remote([](Server& s) {
        s.chat.lines = {{Server::contentLine("A"), 0}};
        s.chat.ending = Server::Ending::endlessLine;
        s.chat.endlessLineBytes = qint64(512) << 20;
        // The head comes once the test's thread is surely busy.
        s.chat.headDelayMs = 300;
    });
    defaults.set(QStringLiteral("ollamaHost"), remote.baseAddress());
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("m"));

    Running<Outcome> run(consume(engine.transform(request())));
    ASSERT_TRUE(spinUntil([&] { return remote.server().chatRequestsReceived() == 1; }));
    // Busy, and reading nothing, until the server can send no more: an unbounded read-ahead
    // would take in far more than the bound over loopback before that. The busy thread blocks on
    // the server's writes; half a second without one means the buffers are full (the ten seconds
    // are only a cap).
    {
        QElapsedTimer busy;
        busy.start();
        qint64 last = remote.server().endlessBytesWritten();
        while (busy.elapsed() < 10000) {
            const qint64 now = remote.server().waitForEndlessBytesPast(last, 500);
            if (now == last && now > 0) break;
            last = now;
        }
    }
    const qint64 sentWhileBusy = remote.server().endlessBytesWritten();
    EXPECT_GT(sentWhileBusy, 0);
    EXPECT_LT(sentWhileBusy, qint64(32) << 20);

    const Outcome out = run.get();
    EXPECT_EQ(out.snapshots, QStringList{"A"});
    EXPECT_EQ(out.networkError, NetworkError::Kind::other);
}

// A redirect would post the copied text to another server: it is a failure, never followed.
TEST_F(OllamaProviderTest, RedirectsAreNeverFollowed) {
    defaults.set(QStringLiteral("ollamaModel"), QStringLiteral("m"));
    Server elsewhere;
    elsewhere.chat = reply({QStringLiteral("stolen")});
    for (const int status : {301, 302, 307, 308}) {
        server.chat.redirectStatus = status;
        server.chat.redirectTo = elsewhere.baseAddress().toUtf8() + "/api/chat";
        const Outcome out = testing_support::waitFor(consume(engine.transform(request())));
        EXPECT_EQ(out.providerError, QStringLiteral("Ollama returned HTTP %1").arg(status));
        EXPECT_TRUE(out.snapshots.isEmpty());
    }
    testing_support::drainEvents();
    EXPECT_TRUE(elsewhere.requests().empty());
}
