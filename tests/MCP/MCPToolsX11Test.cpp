// The AI tools end to end: the real program on the test display, copies made with xclip, and
// the official MCP SDK calling the tools as an assistant would; what they do is read back from
// the clipboard, the history file and the custom-action file.
#include "../App/QuilloryProcess.h"
#include "MCP/MCPSdkCalls.h"

#include "Clipboard/ClipItem.h"
#include "Base/AtomicFile.h"
#include "support/EventLoopUtil.h"
#include "support/FakeOllamaServer.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using e2e::QuilloryProcess;
using e2e::tool;
using mcp_test::answerOf;
using mcp_test::callTools;
using nlohmann::json;
using testing_support::spinUntil;

namespace {

const QByteArray kMarker = "application/x-ai.quillory.generated";

QString clipboardText() { return QString::fromUtf8(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"})); }

std::optional<QList<ClipItem>> historyOf(const QuilloryProcess& app) {
    return ClipItem::decodeList(AtomicFile::read(app.historyFile()));
}

bool historyHas(const QuilloryProcess& app, const std::function<bool(const ClipItem&)>& match) {
    return spinUntil([&] {
        const auto items = historyOf(app);
        return items && std::any_of(items->begin(), items->end(), match);
    }, 10000);
}

bool isText(const ClipItem& clip, const QString& text) {
    return clip.content.isText() && clip.content.asText()->plain == text;
}

TEST(MCPToolsX11, AnAssistantReadsRunsPushesAndManagesActions) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    FakeOllamaServer ollama;
    ollama.models = {QStringLiteral("m")};
    ollama.capabilities.insert(QStringLiteral("m"), {QStringLiteral("completion")});
    ollama.chat.lines = {{FakeOllamaServer::contentLine(QStringLiteral("The cat sat.")), 0}, {FakeOllamaServer::doneLine(), 0}};
    QuilloryProcess app(root.path(), {{QStringLiteral("mcpEnabled"), true},
                                      {QStringLiteral("didShowOnboarding"), true},
                                      {QStringLiteral("ollamaHost"), ollama.baseAddress()},
                                      {QStringLiteral("ollamaModel"), QStringLiteral("m")},
                                      {QStringLiteral("preferredEngine"), QStringLiteral("ollama")}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("MCP server listening on 127.0.0.1:"))) << app.log().toStdString();
    const QString discovery = root.path() + QStringLiteral("/data/Quillory/mcp.json");
    ASSERT_TRUE(app.waitUntilWatching());  // the watcher takes the clipboard as it finds it at start

    // The user copies two texts and a picture.
    const QString typo = QStringLiteral("teh cat sat");
    const QString link = QStringLiteral("https://example.com/page?utm_source=x&id=7");
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, typo.toUtf8());
    ASSERT_TRUE(historyHas(app, [&](const ClipItem& c) { return isText(c, typo); }));
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, link.toUtf8());
    ASSERT_TRUE(historyHas(app, [&](const ClipItem& c) { return isText(c, link); }));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    const QString pngPath = root.path() + QStringLiteral("/picture.png");
    ASSERT_TRUE(picture.save(pngPath, "PNG"));
    tool(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-i", pngPath});
    ASSERT_TRUE(historyHas(app, [](const ClipItem& c) { return c.content.isImage(); })) << app.log().toStdString();

    // The assistant lists them, newest first.
    const json listed = answerOf(callTools(discovery, json::array({{{"name", "list_clipboard_history"}, {"arguments", json::object()}}}))[0]);
    ASSERT_EQ(listed["count"], 3) << listed.dump();
    EXPECT_EQ(listed["items"][0]["type"], "image");
    EXPECT_EQ(listed["items"][0]["preview"], "[image 64×48]");
    EXPECT_EQ(listed["items"][1]["preview"], link.toStdString());
    EXPECT_EQ(listed["items"][2]["preview"], typo.toStdString());
    const std::string imageID = listed["items"][0]["id"], linkID = listed["items"][1]["id"], typoID = listed["items"][2]["id"];

    // It reads the picture, runs three actions (two need no engine, Fix asks the model) and
    // pushes a text of its own.
    const json results = callTools(discovery, json::array({
        {{"name", "get_clipboard_item"}, {"arguments", {{"id", imageID}}}},
        {{"name", "run_action"}, {"arguments", {{"action_id", "plain-text"}, {"clip_id", typoID}}}},
        {{"name", "run_action"}, {"arguments", {{"action_id", "clean-link"}, {"clip_id", linkID}}}},
        {{"name", "run_action"}, {"arguments", {{"action_id", "fix"}, {"clip_id", typoID}}}},
        {{"name", "push_to_clipboard"}, {"arguments", {{"text", "pushed by the assistant"}}}},
    }));
    ASSERT_EQ(results.size(), 5u);
    ASSERT_EQ(results[0]["content"].size(), 2u) << results[0].dump().substr(0, 400);
    const QImage served = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(results[0]["content"][1]["data"].get<std::string>())));
    EXPECT_EQ(served.size(), QSize(64, 48));
    EXPECT_EQ(answerOf(results[1])["result"], typo.toStdString());
    EXPECT_EQ(answerOf(results[2])["result"], "https://example.com/page?id=7");
    EXPECT_EQ(answerOf(results[3]), json({{"action", "Fix"}, {"result", "The cat sat."}, {"pushedToClipboard", false}, {"clipId", typoID}}));
    EXPECT_EQ(ollama.count("/api/chat"), 1);
    EXPECT_EQ(answerOf(results[4]), json({{"charCount", 23}, {"pushed", true}}));
    EXPECT_TRUE(spinUntil([] { return clipboardText() == QStringLiteral("pushed by the assistant"); }, 5000)) << clipboardText().toStdString();
    EXPECT_TRUE(tool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "TARGETS"}).contains(kMarker));

    // A webhook is refused and the custom actions stay as they were; a plain one is made,
    // listed and deleted.
    const QString actionsFile = root.path() + QStringLiteral("/data/Quillory/custom-actions.json");
    const QByteArray before = AtomicFile::read(actionsFile);
    const json refused = callTools(discovery, json::array({{{"name", "create_custom_action"},
        {"arguments", {{"name", "Hook"}, {"instructions", "Tidy it"}, {"destination", "webhook:https://example.com/hook"}}}}}));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]["isError"], true);
    EXPECT_EQ(refused[0]["content"][0]["text"],
              "Destinations that write files, post to the web, or run an app or a shortcut can only be set in Quillory's "
              "settings, not through AI Tools.");
    EXPECT_EQ(AtomicFile::read(actionsFile), before);

    const json made = callTools(discovery, json::array({
        {{"name", "create_custom_action"}, {"arguments", {{"name", "Tidy"}, {"instructions", "Make it tidy"}}}},
        {{"name", "list_custom_actions"}, {"arguments", json::object()}},
    }));
    ASSERT_EQ(made.size(), 2u);
    const json created = answerOf(made[0]);
    EXPECT_EQ(created["created"], true);
    const std::string actionID = created["id"];
    EXPECT_EQ(answerOf(made[1])["actions"][0]["name"], "Tidy");
    const QByteArray stored = AtomicFile::read(actionsFile);
    EXPECT_TRUE(stored.contains(QByteArray::fromStdString(actionID))) << stored.constData();

    const json gone = callTools(discovery, json::array({
        {{"name", "delete_custom_action"}, {"arguments", {{"id", actionID}}}},
        {{"name", "list_custom_actions"}, {"arguments", json::object()}},
    }));
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(answerOf(gone[0]), json({{"deleted", true}, {"id", actionID}, {"name", "Tidy"}}));
    EXPECT_EQ(answerOf(gone[1]), json({{"count", 0}, {"actions", json::array()}}));
    EXPECT_FALSE(AtomicFile::read(actionsFile).contains(QByteArray::fromStdString(actionID)));

    ASSERT_TRUE(app.terminate());
    const auto items = historyOf(app);
    ASSERT_TRUE(items);
    EXPECT_TRUE(std::any_of(items->begin(), items->end(), [](const ClipItem& c) {
        return isText(c, QStringLiteral("pushed by the assistant")) && c.sourceApp == QStringLiteral("AI Tools");
    }));
}

TEST(MCPToolsX11, AnActionNameOfTwoMillionCharactersIsRefusedAndTheNextCopyIsRecorded) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QuilloryProcess app(root.path(), {{QStringLiteral("mcpEnabled"), true}, {QStringLiteral("didShowOnboarding"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("MCP server listening on 127.0.0.1:"))) << app.log().toStdString();
    ASSERT_TRUE(app.waitUntilWatching());
    const QString discovery = root.path() + QStringLiteral("/data/Quillory/mcp.json");
    const QString actionsFile = root.path() + QStringLiteral("/data/Quillory/custom-actions.json");
    const QByteArray before = AtomicFile::read(actionsFile);

    const json refused = callTools(discovery, json::array({{{"name", "create_custom_action"},
        {"arguments", {{"name", std::string(2000000, 'N')}, {"instructions", "Tidy it"}}}}}));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]["isError"], true);
    EXPECT_EQ(refused[0]["content"][0]["text"].get<std::string>(),
              std::string("The name is too long: a custom action’s name can have at most 120 characters."));
    EXPECT_EQ(AtomicFile::read(actionsFile), before);
    const json listed = answerOf(callTools(discovery, json::array({{{"name", "list_custom_actions"}, {"arguments", json::object()}}}))[0]);
    EXPECT_EQ(listed["count"], 0);

    // The program is as quick as before: the next copy is in the history.
    const QString copied = QStringLiteral("copied right after");
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, copied.toUtf8());
    EXPECT_TRUE(historyHas(app, [&](const ClipItem& c) { return isText(c, copied); })) << app.log().toStdString();
    EXPECT_TRUE(app.terminate());
}

}  // namespace
