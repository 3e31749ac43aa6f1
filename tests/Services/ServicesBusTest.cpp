#include "Platform/UserDefaults.h"
#include "Providers/OllamaProvider.h"
#include "Providers/OllamaResolveCache.h"
#include "Services/ServicesBus.h"
#include "Services/ServicesProvider.h"
#include "support/FakeOllamaServer.h"
#include "support/FakePasteboard.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct CallResult {
    int exitCode = -1;
    QString out, err;
};

// Another program calling us: `gdbus call` as a child process, while our event loop runs.
class GdbusCall {
public:
    explicit GdbusCall(const QString& method, const QStringList& args) {
        QStringList all{"call", "--session", "--dest", ServicesBus::serviceName, "--object-path",
                        ServicesBus::objectPath, "--method", ServicesBus::interfaceName + "." + method};
        all << args;
        QObject::connect(&m_process, &QProcess::finished, [this] { m_done = true; });
        m_process.start(QStringLiteral("gdbus"), all);
    }
    bool done() const { return m_done; }
    CallResult wait() {
        QEventLoop loop;
        QTimer guard;
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(20000);
        if (!m_done) loop.exec();
        return {m_process.exitCode(), QString::fromUtf8(m_process.readAllStandardOutput()).trimmed(),
                QString::fromUtf8(m_process.readAllStandardError()).trimmed()};
    }

private:
    QProcess m_process;
    bool m_done = false;
};

void spinUntil(const std::function<bool()>& condition) {
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(20000);
    while (!condition() && guard.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

class ServicesBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || QStandardPaths::findExecutable("gdbus").isEmpty())
            GTEST_SKIP() << "needs a session bus and gdbus (run under scripts/test-env.sh)";
        defaults.set(QStringLiteral("ollamaHost"), server.baseAddress());
        server.models = {"llama3.2"};
        server.capabilities = {{"llama3.2", {"completion"}}};
        ASSERT_TRUE(bus.registerOn(QDBusConnection::sessionBus()));
    }
    void TearDown() override {
        bus.unregister();
    }
    static FakeOllamaServer::ChatScript reply(const QStringList& pieces) {
        FakeOllamaServer::ChatScript script;
        for (const QString& p : pieces) script.lines.push_back({FakeOllamaServer::contentLine(p)});
        script.lines.push_back({FakeOllamaServer::doneLine()});
        return script;
    }

    UserDefaults defaults;
    OllamaResolveCache ollamaCache;
    QNetworkAccessManager network;
    ManualClock clock;
    // The engine's own time-outs stay still while the test moves the provider's clock.
    ManualClock engineClock;
    FakePasteboard pasteboard;
    FakeOllamaServer server;
    ServicesProvider provider{&clock, &defaults, &pasteboard,
                              {.popup = nullptr,
                               .engines =
                                   [this] {
                                       return EngineList{
                                           std::make_shared<OllamaProvider>(ollamaCache, engineClock, defaults, network)};
                                   },
                               .transform = {}}};
    ServicesBus bus{provider};
};

TEST_F(ServicesBusTest, FixEntryReturnsTheEnginesCorrection) {
    server.chat = reply({"The", " cat"});
    for (const auto& [method, args] : QList<std::pair<QString, QStringList>>{
             {"FixSpellingAndGrammar", {"teh cat"}}, {"PerformQuilloryService", {"teh cat", "fix"}}}) {
        SCOPED_TRACE(method.toStdString());
        const CallResult result = GdbusCall(method, args).wait();
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.out, "('The cat',)");
        EXPECT_EQ(pasteboard.string(PasteboardType::string), "The cat");
    }
    EXPECT_FALSE(provider.isBusy());
}

TEST_F(ServicesBusTest, BlankTextAndUnknownEntriesGiveTheirErrors) {
    const struct {
        QString method;
        QStringList args;
        QString message;
    } cases[] = {
        {"FixSpellingAndGrammar", {" \n "}, "Quillory: the app did not provide any selected text"},
        {"PerformQuilloryService", {"teh cat", "plain"}, "Quillory: unknown service action “plain”"},
        {"FixSpellingAndGrammar", {QString(8001, QLatin1Char('a'))}, "Quillory: the selected text is longer than 8,000 characters"},
    };
    for (const auto& c : cases) {
        const CallResult result = GdbusCall(c.method, c.args).wait();
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(result.err.contains(ServicesBus::failedError + ": " + c.message)) << result.err.toStdString();
    }
    // A method the interface does not have is the bus's own error.
    const CallResult unknown = GdbusCall("Shout", {"teh cat"}).wait();
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.err.contains("UnknownMethod")) << unknown.err.toStdString();
    EXPECT_TRUE(server.paths().isEmpty());
}

TEST_F(ServicesBusTest, ASecondCallWhileOneRunsIsRefusedAsBusy) {
    // The first request streams a word and then never ends by itself.
    server.chat.lines = {{FakeOllamaServer::contentLine("The")}};
    server.chat.ending = FakeOllamaServer::Ending::stall;
    GdbusCall first("FixSpellingAndGrammar", {"teh cat"});
    spinUntil([&] { return provider.isBusy(); });
    ASSERT_TRUE(provider.isBusy());

    const CallResult second = GdbusCall("Organize", {"some notes"}).wait();
    EXPECT_NE(second.exitCode, 0);
    EXPECT_TRUE(second.err.contains(ServicesBus::busyError + ": Quillory: another service request is already running"))
        << second.err.toStdString();
    EXPECT_FALSE(first.done());

    // The first one is still waiting; its deadline ends it.
    clock.advance(ServicesProvider::timeout);
    const CallResult firstResult = first.wait();
    EXPECT_NE(firstResult.exitCode, 0);
    EXPECT_TRUE(firstResult.err.contains("Quillory: the transformation did not produce a result"))
        << firstResult.err.toStdString();
    EXPECT_FALSE(provider.isBusy());
    EXPECT_TRUE(pasteboard.writes.isEmpty());
}

}  // namespace
