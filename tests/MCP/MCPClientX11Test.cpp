// The real program with AI tools on, spoken to by the official MCP SDK as an AI client would.
#include "../App/QuilloryProcess.h"

#include "Base/AtomicFile.h"
#include "support/EventLoopUtil.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

using nlohmann::json;

namespace {

TEST(MCPClientX11, TheSDKClientInitializesListsAndCallsOverTheDiscoveryFile) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    e2e::QuilloryProcess quillory(root.path(), {{QStringLiteral("mcpEnabled"), true}, {QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(quillory.started());
    const QString discovery = root.path() + "/data/Quillory/mcp.json";
    ASSERT_TRUE(quillory.waitForLog("MCP server listening on 127.0.0.1:")) << quillory.log().toStdString();
    ASSERT_TRUE(QFile::exists(discovery));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(discovery).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The script comes on standard input, so its imports resolve from the build's npm folder.
    const QByteArray script = AtomicFile::read(testing_support::mcpTestDataDir() + QStringLiteral("/sdk-client.mjs"));
    ASSERT_FALSE(script.isEmpty());
    QProcess node;
    node.setWorkingDirectory(QDir(testing_support::npmModulesDir() + QStringLiteral("/..")).absolutePath());
    node.start(testing_support::nodeProgram(), {QStringLiteral("--input-type=module"), QStringLiteral("-"), discovery});
    ASSERT_TRUE(node.waitForStarted(5000));
    node.write(script);
    node.closeWriteChannel();
    ASSERT_TRUE(testing_support::spinUntil([&] { return node.state() == QProcess::NotRunning; }, 30000));
    const QByteArray out = node.readAllStandardOutput();
    const json seen = json::parse(out.begin(), out.end(), nullptr, false);
    ASSERT_TRUE(seen.is_object()) << out.constData() << node.readAllStandardError().constData();
    ASSERT_FALSE(seen.contains("error")) << seen["error"].get<std::string>();
    EXPECT_EQ(seen["server"]["name"], "Quillory");
    EXPECT_EQ(seen["server"]["version"], QUILLORY_VERSION);
    EXPECT_TRUE(seen["instructions"].get<std::string>().starts_with("Quillory exposes the user's local clipboard"));
    EXPECT_EQ(seen["tools"],
              json({"list_clipboard_history", "get_clipboard_item", "search_clipboard_history", "get_current_clipboard",
                    "run_action", "push_to_clipboard", "list_custom_actions", "create_custom_action",
                    "update_custom_action", "delete_custom_action"}));
    EXPECT_EQ(seen["misspelled"]["isError"], true);
    EXPECT_EQ(seen["misspelled"]["content"][0]["text"], "Unknown tool: list_clipboard_histroy");

    // Quitting by signal takes the token's file away.
    EXPECT_TRUE(quillory.terminate());
    EXPECT_FALSE(QFile::exists(discovery));
}

}  // namespace
