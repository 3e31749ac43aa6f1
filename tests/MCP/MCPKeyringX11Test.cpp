// The real program with AI tools on, on a session bus of the test's own whose Secret Service is
// a fake that never answers or answers everything with an error: Quillory keeps recording copies,
// the token goes to the owner-only file, the bridge answers, and a SIGTERM still quits at once.
// A fake that asks through a prompt of its own is waited for as long as its user takes, and
// meanwhile the bridge tells its client what to answer.
#include "../App/QuilloryProcess.h"

#include "Base/AtomicFile.h"
#include "support/EventLoopUtil.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

using nlohmann::json;
using testing_support::spinUntil;

namespace {

const QString kFileStoreLine = QStringLiteral("No Secret Service answered (");

// A dbus-daemon of the test's own with the fake keyring on it; both stopped by their process.
class FakeKeyringBus {
public:
    explicit FakeKeyringBus(const QStringList& arguments) {
        m_daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!m_daemon.waitForStarted(5000)) return;
        spinUntil([&] { return m_daemon.canReadLine() || m_daemon.state() == QProcess::NotRunning; }, 10000);
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (address.isEmpty()) return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        m_keyring.setProcessEnvironment(env);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(testing_support::fakeSecretServiceProgram(), arguments);
        spinUntil([&] { return m_keyring.canReadLine() || m_keyring.state() == QProcess::NotRunning; }, 10000);
        if (m_keyring.readLine().trimmed() == "ready") m_address = address;
    }
    ~FakeKeyringBus() {
        for (QProcess* p : {&m_keyring, &m_daemon}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished(5000);
        }
    }
    QString address() const { return m_address; }
    // What the fake keyring printed after "ready" ("stored " and the secret, for each item).
    QString printed() { return m_printed += QString::fromUtf8(m_keyring.readAllStandardOutput()); }
    // The user's answer to a held prompt ("accept").
    void answer(const QByteArray& line) { m_keyring.write(line + '\n'); }

private:
    QProcess m_daemon;
    QProcess m_keyring;
    QString m_address;
    QString m_printed;
};

struct KeyringRun {
    QTemporaryDir root;
    FakeKeyringBus bus;
    std::unique_ptr<e2e::QuilloryProcess> quillory;

    explicit KeyringRun(const QStringList& arguments) : bus(arguments) {}
    bool start() {
        if (bus.address().isEmpty()) return false;
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        quillory = std::make_unique<e2e::QuilloryProcess>(
            root.path(), QVariantMap{{"mcpEnabled", true}, {"didShowOnboarding", true}}, extra);
        return quillory->started() && quillory->waitForLog(QStringLiteral("Quillory started")) &&
               quillory->waitUntilWatching();
    }
    QString dataFile(const QString& name) const { return root.path() + "/data/Quillory/" + name; }
    json readJSON(const QString& name) const {
        const QByteArray bytes = AtomicFile::read(dataFile(name));
        return json::parse(bytes.begin(), bytes.end(), nullptr, false);
    }
    // The discovery file names the server's port (while the keyring is asked it names none).
    bool serverListed() const {
        const json discovery = readJSON("mcp.json");
        return discovery.is_object() && discovery.contains("port");
    }
    bool waitForServer() const { return spinUntil([&] { return serverListed(); }, 30000); }
    // Copies as a user does; where the program's log records it (-1: not recorded).
    qsizetype copyAndFind(const QByteArray& text) {
        const int before = quillory->log().count(QStringLiteral("Copy event: "));
        e2e::tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, text);
        if (!quillory->waitForLog(QStringLiteral("Copy event: "), before + 1, 15000)) return -1;
        const QString log = quillory->log();
        qsizetype at = -1;
        for (int i = 0; i <= before; ++i) at = log.indexOf(QStringLiteral("Copy event: "), at + 1);
        return at;
    }
    // Whether the copy at `copyAt` was recorded before the keyring's answer settled where the
    // token goes: a main thread that waited on the keyring records it only afterwards.
    bool recordedBefore(qsizetype copyAt, const QString& settled) const {
        const qsizetype at = quillory->log().indexOf(settled);
        return at >= 0 && copyAt < at;
    }
    // tools/list through the built bridge, started as a client starts it.
    json toolsThroughTheBridge() const {
        QProcess bridge;
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), root.path());
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.path() + "/data");
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        bridge.setProcessEnvironment(env);
        bridge.start(testing_support::bridgeProgram(), {});
        if (!bridge.waitForStarted(5000)) return {};
        bridge.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
                     "\n"
                     R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                     "\n");
        bridge.closeWriteChannel();
        spinUntil([&] { return bridge.state() == QProcess::NotRunning; }, 20000);
        for (const QByteArray& line : bridge.readAllStandardOutput().split('\n')) {
            const json reply = json::parse(line.begin(), line.end(), nullptr, false);
            if (reply.is_object() && reply.value("id", 0) == 2) return reply;
        }
        return {};
    }
};

void expectUsableWithTheFileStore(const QString& mode) {
    KeyringRun run(QStringList{mode});
    ASSERT_TRUE(run.start()) << "the bus, the fake keyring or Quillory did not start";
    // Usable while the keyring is asked (that copies are recorded while it asks is shown with a
    // prompt, whose answer comes at a known event).
    const qsizetype recorded = run.copyAndFind("copied while the keyring " + mode.toUtf8());
    ASSERT_GE(recorded, 0) << run.quillory->log().toStdString();

    ASSERT_TRUE(run.waitForServer()) << run.quillory->log().toStdString();
    EXPECT_TRUE(run.quillory->log().contains(kFileStoreLine + (mode == "silent" ? "no answer within 3 s" : "")))
        << run.quillory->log().toStdString();
    const json discovery = run.readJSON("mcp.json");
    const json kept = run.readJSON("keychain.json");
    ASSERT_TRUE(discovery.is_object() && kept.is_object());
    EXPECT_EQ(kept["ai.quillory.Quillory"]["mcp-token"], discovery["token"]);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(run.dataFile("keychain.json")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const json tools = run.toolsThroughTheBridge();
    ASSERT_TRUE(tools.contains("result")) << tools.dump();
    EXPECT_EQ(tools["result"]["tools"].size(), 10u);

    // A quit that waited on the keyring would not end within terminate()'s limit.
    EXPECT_TRUE(run.quillory->terminate());
    EXPECT_TRUE(AtomicFile::read(run.dataFile("history.json")).contains("copied while the keyring " + mode.toUtf8()));
}

TEST(MCPKeyringX11, AKeyringThatNeverAnswersLeavesQuilloryUsableWithTheFileStore) {
    expectUsableWithTheFileStore(QStringLiteral("silent"));
}

TEST(MCPKeyringX11, AKeyringThatAnswersWithErrorsLeavesQuilloryUsableWithTheFileStore) {
    expectUsableWithTheFileStore(QStringLiteral("errors"));
}

TEST(MCPKeyringX11, SIGTERMWhileTheTokenIsBeingStoredQuitsAtOnceWithTheHistorySaved) {
    KeyringRun run(QStringList{QStringLiteral("silent")});
    ASSERT_TRUE(run.start()) << "the bus, the fake keyring or Quillory did not start";
    ASSERT_GE(run.copyAndFind("kept through the quit"), 0);
    // The lookup has given up, so the store of the new token is what waits now.
    ASSERT_TRUE(run.quillory->waitForLog(kFileStoreLine)) << run.quillory->log().toStdString();
    ASSERT_FALSE(run.serverListed());
    // A quit that waited on the keyring would not end within terminate()'s limit.
    EXPECT_TRUE(run.quillory->terminate());
    EXPECT_TRUE(AtomicFile::read(run.dataFile("history.json")).contains("kept through the quit"));
    EXPECT_FALSE(QFile::exists(run.dataFile("mcp.json")));
}

// The keyring asks its user for its password, who answers after longer than the time limit
// for a service that does not answer: the token is in the keyring, and no file holds it.
TEST(MCPKeyringX11, AKeyringThatPromptsIsWaitedForAndKeepsTheToken) {
    KeyringRun run(QStringList{QStringLiteral("prompt-accept"), QStringLiteral("4500")});
    ASSERT_TRUE(run.start()) << "the bus, the fake keyring or Quillory did not start";
    ASSERT_TRUE(run.quillory->waitForLog(QStringLiteral("The Secret Service is asking for the keyring's password")))
        << run.quillory->log().toStdString();
    // Copies go on being recorded while the prompt is up.
    const qsizetype recorded = run.copyAndFind("copied while the keyring asks");
    ASSERT_GE(recorded, 0) << run.quillory->log().toStdString();

    ASSERT_TRUE(run.waitForServer()) << run.quillory->log().toStdString();
    const json discovery = run.readJSON("mcp.json");
    ASSERT_TRUE(discovery.is_object());
    EXPECT_TRUE(run.bus.printed().contains(QStringLiteral("stored ") + QString::fromStdString(discovery["token"].get<std::string>())))
        << run.bus.printed().toStdString();
    EXPECT_FALSE(QFile::exists(run.dataFile("keychain.json")));
    EXPECT_TRUE(run.recordedBefore(recorded, QStringLiteral("Secrets are kept in the Secret Service")))
        << run.quillory->log().toStdString();
    EXPECT_FALSE(run.quillory->log().contains(kFileStoreLine)) << run.quillory->log().toStdString();
    EXPECT_TRUE(run.quillory->terminate());
}

// The user dismisses the keyring's prompt: only then does the token go to the owner-only file.
TEST(MCPKeyringX11, ADismissedKeyringPromptPutsTheTokenInTheFile) {
    KeyringRun run(QStringList{QStringLiteral("prompt-dismiss"), QStringLiteral("4500")});
    ASSERT_TRUE(run.start()) << "the bus, the fake keyring or Quillory did not start";
    ASSERT_TRUE(run.quillory->waitForLog(QStringLiteral("The Secret Service is asking for the keyring's password")))
        << run.quillory->log().toStdString();
    ASSERT_TRUE(run.waitForServer()) << run.quillory->log().toStdString();
    EXPECT_TRUE(run.quillory->log().contains(kFileStoreLine + QStringLiteral("the keyring's prompt was dismissed)")))
        << run.quillory->log().toStdString();
    const json discovery = run.readJSON("mcp.json");
    const json kept = run.readJSON("keychain.json");
    ASSERT_TRUE(discovery.is_object() && kept.is_object());
    EXPECT_EQ(kept["ai.quillory.Quillory"]["mcp-token"], discovery["token"]);
    EXPECT_FALSE(run.bus.printed().contains(QStringLiteral("stored ")));
    EXPECT_TRUE(run.quillory->terminate());
}

// One line through a bridge the client keeps running, and its answer.
class BridgeClient {
public:
    explicit BridgeClient(const KeyringRun& run) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), run.root.path());
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), run.root.path() + "/data");
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), run.bus.address());
        m_bridge.setProcessEnvironment(env);
        m_bridge.start(testing_support::bridgeProgram(), {});
    }
    ~BridgeClient() {
        m_bridge.closeWriteChannel();
        if (!m_bridge.waitForFinished(5000)) m_bridge.kill();
    }
    json ask(const QByteArray& line) {
        m_bridge.write(line + '\n');
        if (!spinUntil([&] { return m_bridge.canReadLine(); }, 30000)) return {};
        const QByteArray reply = m_bridge.readLine();
        return json::parse(reply.begin(), reply.end(), nullptr, false);
    }

private:
    QProcess m_bridge;
};

// The keyring's password prompt stays open until the user answers it: meanwhile the discovery
// file says why there is no port yet, and the client's request is answered with what to do;
// once the prompt is answered, the next request is served.
TEST(MCPKeyringX11, WhileTheKeyringPromptIsOpenTheBridgeSaysWhatToAnswer) {
    KeyringRun run(QStringList{QStringLiteral("prompt-hold")});
    ASSERT_TRUE(run.start()) << "the bus, the fake keyring or Quillory did not start";
    ASSERT_TRUE(spinUntil([&] { return run.bus.printed().contains(QStringLiteral("prompting")); }, 30000))
        << run.quillory->log().toStdString();
    const json waiting = run.readJSON("mcp.json");
    ASSERT_TRUE(waiting.is_object()) << "no discovery file while the keyring asks";
    EXPECT_EQ(waiting.value("state", ""), "waitingForKeyring");
    EXPECT_FALSE(waiting.contains("port") || waiting.contains("token")) << waiting.dump();

    BridgeClient client(run);
    const json first = client.ask(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    EXPECT_EQ(first, json({{"jsonrpc", "2.0"}, {"id", 1},
                           {"error", {{"code", -32000},
                                      {"message", "Quillory is waiting for its keyring to be unlocked: answer the "
                                                  "keyring's password prompt, then try again"}}}}))
        << first.dump();

    run.bus.answer("accept");
    ASSERT_TRUE(run.waitForServer()) << run.quillory->log().toStdString();
    const json opened = client.ask(
        R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    ASSERT_TRUE(opened.contains("result")) << opened.dump();
    const json second = client.ask(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})");
    ASSERT_TRUE(second.contains("result")) << second.dump();
    EXPECT_EQ(second["result"]["tools"].size(), 10u);
    EXPECT_TRUE(run.quillory->terminate());
}

}  // namespace
