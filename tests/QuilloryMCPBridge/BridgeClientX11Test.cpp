// The real program and the built bridge, spoken to by the official MCP SDK's stdio client as an
// AI assistant would start it: with a minimal environment.
#include "Bridge.h"
#include "BridgeTestSupport.h"

#include "Base/ProductInfo.h"
#include "MCP/MCPBundle.h"
#include "Base/AtomicFile.h"
#include "Platform/LibzipArchiveWriter.h"
#include "Platform/UserDefaults.h"
#include "support/EventLoopUtil.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

class BridgeClientX11 : public ::testing::Test {
protected:
    // Quillory with its data folder at "$HOME/.local/share", as on a desktop.
    void startQuillory(bool mcpEnabled) {
        home = m_root.filePath("home");
        QDir().mkpath(home);
        QDir().mkpath(m_root.filePath("runtime"));
        QFile::setPermissions(m_root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        {
            UserDefaults defaults(home + "/.config/Quillory/defaults.json");
            defaults.set("mcpEnabled", mcpEnabled);
            defaults.set("didShowOnboarding", true);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.remove("XDG_DATA_HOME");
        env.remove("XDG_CONFIG_HOME");
        env.remove("XDG_STATE_HOME");
        env.insert("XDG_RUNTIME_DIR", m_root.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        m_quillory.setProcessEnvironment(env);
        m_quillory.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_quillory.start(QDir(QCoreApplication::applicationDirPath()).filePath("../Quillory"), {});
        ASSERT_TRUE(m_quillory.waitForStarted(5000));
        const QString log = home + "/.local/state/Quillory/quillory.log";
        ASSERT_TRUE(testing_support::spinUntil([&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("Quillory started");
        }, 15000));
        if (mcpEnabled)
            ASSERT_TRUE(testing_support::spinUntil([&] { return QFile::exists(home + "/.local/share/Quillory/mcp.json"); }, 15000));
    }
    void TearDown() override {
        if (m_quillory.state() != QProcess::NotRunning) {
            m_quillory.terminate();
            if (!m_quillory.waitForFinished(5000)) m_quillory.kill();
        }
    }
    json runClient(const QString& busAddress, QString bridge = {}) {
        if (bridge.isEmpty()) bridge = QDir(QCoreApplication::applicationDirPath()).filePath("../quillory-mcp-bridge");
        const QByteArray script = [] {
            QFile f(testing_support::bridgeTestDataDir() + QStringLiteral("/stdio-client.mjs"));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        QProcess node;
        QProcessEnvironment env;
        env.insert("HOME", home);
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("USER", qEnvironmentVariable("USER", "root"));
        node.setProcessEnvironment(env);
        node.setWorkingDirectory(QDir(testing_support::npmModulesDir() + QStringLiteral("/..")).absolutePath());
        node.start(testing_support::nodeProgram(),
                   {"--input-type=module", "-", bridge, busAddress.isEmpty() ? QStringLiteral("-") : busAddress});
        EXPECT_TRUE(node.waitForStarted(5000));
        node.write(script);
        node.closeWriteChannel();
        EXPECT_TRUE(testing_support::spinUntil([&] { return node.state() == QProcess::NotRunning; }, 40000));
        const QByteArray out = node.readAllStandardOutput();
        const json seen = json::parse(out.begin(), out.end(), nullptr, false);
        EXPECT_TRUE(seen.is_object()) << out.constData() << node.readAllStandardError().constData();
        return seen.is_object() ? seen : json::object();
    }

    QTemporaryDir m_root;
    QString home;
    QProcess m_quillory;
};

TEST_F(BridgeClientX11, UpTheClientConnectsAndListsTheTenTools) {
    ASSERT_NO_FATAL_FAILURE(startQuillory(true));
    const json seen = runClient({});
    EXPECT_EQ(seen["envKeys"], json({"HOME", "PATH", "USER"}));
    ASSERT_EQ(seen["connected"], true) << seen.dump();
    EXPECT_EQ(seen["tools"].size(), 10u);
    EXPECT_EQ(seen["tools"][0], "list_clipboard_history");
    EXPECT_EQ(seen["tools"][9], "delete_custom_action");
    EXPECT_EQ(seen["stderr"], "");
}

// As a client installs the extension: the archive unpacked into a folder of its own, and the
// manifest's command, with the folder put in place of "${__dirname}", started by the client.
TEST_F(BridgeClientX11, TheBridgeOfTheUnpackedExtensionAnswersThroughTheRunningProgram) {
    ASSERT_NO_FATAL_FAILURE(startQuillory(true));
    MCPBundle::Environment bundle;
    bundle.product = ProductInfo::mcpExtension();
    LibzipArchiveWriter zipWriter;
    bundle.archiveWriter = &zipWriter;
    bundle.bridgePath = QDir(QCoreApplication::applicationDirPath()).filePath("../quillory-mcp-bridge");
    bundle.outputFolder = m_root.filePath("support");
    const MCPBundle::Outcome outcome = MCPBundle::generate(bundle);
    ASSERT_TRUE(outcome.path) << outcome.error->description().toStdString();
    const QString installed = m_root.filePath("extensions/quillory");
    QDir().mkpath(installed);
    QProcess unzip;
    unzip.start("unzip", {"-q", *outcome.path, "-d", installed});
    ASSERT_TRUE(unzip.waitForFinished(20000));
    ASSERT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().constData();
    const QByteArray bytes = AtomicFile::read(installed + "/manifest.json");
    const json manifest = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    ASSERT_TRUE(manifest.is_object());
    QString command = QString::fromStdString(manifest["server"]["mcp_config"]["command"].get<std::string>());
    command.replace("${__dirname}", installed);
    EXPECT_TRUE(QFileInfo(command).isExecutable()) << command.toStdString();

    const json seen = runClient({}, command);
    ASSERT_EQ(seen["connected"], true) << seen.dump();
    EXPECT_EQ(seen["tools"].size(), 10u);
    EXPECT_EQ(seen["stderr"], "");
}

TEST_F(BridgeClientX11, DownTheClientIsToldWhatToDoAfterOneStart) {
    ASSERT_NO_FATAL_FAILURE(startQuillory(false));
    bridge_test::PrivateBus bus(QStringLiteral("ai.quillory.Quillory"));
    ASSERT_FALSE(bus.address().isEmpty());
    const json seen = runClient(bus.address());
    EXPECT_EQ(seen["connected"], false) << seen.dump();
    EXPECT_EQ(seen["errorName"], "McpError");
    EXPECT_EQ(seen["code"], -32000);
    EXPECT_NE(seen["message"].get<std::string>().find(
                  "Quillory isn't running or its MCP server is off. Open Quillory and turn on AI Tools in Settings."),
              std::string::npos);
    EXPECT_GE(seen["seconds"].get<double>(), 8.0);
    EXPECT_EQ(bus.starts(), 1);
    EXPECT_EQ(seen["stderr"], "");
}

// A request that fits in a line but not, with its head, in what Quillory takes: Quillory
// refuses it, the client is told it is too large, and the next request is served.
TEST_F(BridgeClientX11, ARequestQuilloryRefusesIsReportedTooLargeAndNotSentAgain) {
    ASSERT_NO_FATAL_FAILURE(startQuillory(true));
    const std::string program = QDir(QCoreApplication::applicationDirPath()).filePath("../quillory-mcp-bridge").toStdString();
    bridge_test::PipedBridge bridge(program, {"HOME=" + home.toStdString(), "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(bridge.started());
    const std::string head = R"({"jsonrpc":"2.0","id":31,"method":"tools/call","params":{"t":")";
    const std::string tail = R"("}})";
    const std::string line = head + std::string(bridge::kLargestLine - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(line.size(), bridge::kLargestLine);
    ASSERT_TRUE(bridge.write(line + "\n" + R"({"jsonrpc":"2.0","id":32,"method":"ping"})" + "\n"));
    const std::vector<std::string> lines = bridge.readLines(2);
    ASSERT_EQ(lines.size(), 2u) << bridge.rest();
    EXPECT_EQ(json::parse(lines[0]),
              json({{"jsonrpc", "2.0"}, {"id", 31}, {"error", {{"code", -32000}, {"message", bridge::kTooLargeMessage}}}}));
    // Not "isn't running": the refusal was taken as Quillory's answer.
    const json pong = json::parse(lines[1], nullptr, false);
    EXPECT_EQ(pong.value("id", json()), 32) << lines[1];
    EXPECT_FALSE(pong.contains("error")) << lines[1];
    bridge.closeInput();
    EXPECT_EQ(bridge.wait(), 0);
}

}  // namespace
