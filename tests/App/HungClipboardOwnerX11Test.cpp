// A program that owns the clipboard and never answers for it, as a frozen browser does, under
// the real program on the test display: nothing of Quillory's waits on it.
#include "App/PickerDriver.h"
#include "MCP/MCPSdkCalls.h"

#include "Clipboard/ClipItem.h"
#include "support/HungClipboardOwner.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using e2e::QuilloryProcess;
using e2e::tool;
using testing_support::spinUntil;

namespace {

const QString kSilentLine = QStringLiteral("the program that owns the clipboard does not answer");


bool historyHolds(const QuilloryProcess& app, const QString& text) {
    return spinUntil([&] {
        const auto items = ClipItem::decodeList(AtomicFile::read(app.historyFile()));
        return items && std::any_of(items->begin(), items->end(), [&](const ClipItem& clip) {
                   return clip.content.isText() && clip.content.asText()->plain == text;
               });
    }, 10000);
}

TEST(HungClipboardOwnerX11, NothingWaitsOnAnOwnerThatNeverAnswers) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QPlainTextEdit editor;
    editor.resize(420, 260);
    editor.move(60, 60);
    editor.show();
    ASSERT_TRUE(e2e::focus(editor));
    tool(QStringLiteral("xdotool"), {"mousemove", "900", "600"});

    QuilloryProcess app(root.path(), {{QStringLiteral("didShowOnboarding"), true}, {QStringLiteral("mcpEnabled"), true}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Quillory started")));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("MCP server listening on 127.0.0.1:"))) << app.log().toStdString();
    ASSERT_TRUE(app.waitUntilWatching());
    ASSERT_TRUE(app.copySentinel(QStringLiteral("copied before the hang")));
    ASSERT_TRUE(historyHolds(app, QStringLiteral("copied before the hang")));
    std::vector<QuilloryProcess::Window> popup;
    ASSERT_TRUE(spinUntil([&] { return !(popup = app.visibleWindows()).empty(); }, 10000)) << "no popup for a copy";
    e2e::keys(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([&] { return app.visibleWindows().empty(); }, 5000));

    QProcess owner;
    ASSERT_TRUE(testing_support::startHungClipboardOwner(owner));

    // The history hot key at once, while the program's read of the new owner is still waiting:
    // the picker is up before that read gives up, so it did not wait for it.
    e2e::keys(QStringLiteral("ctrl+shift+v"));
    ASSERT_TRUE(e2e::waitForPickerWithFocus(app)) << app.log().toStdString();
    EXPECT_EQ(app.log().count(kSilentLine), 0) << "the picker came only after the read gave up:\n" << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog(kSilentLine)) << app.log().toStdString();
    e2e::keys(QStringLiteral("Escape"));
    ASSERT_TRUE(e2e::waitForPickerGone(app));

    // An assistant asking for the clipboard is told why it can't be read.
    const QString discovery = root.path() + QStringLiteral("/data/Quillory/mcp.json");
    const auto results = mcp_test::callTools(
        discovery, nlohmann::json::array({{{"name", "get_current_clipboard"}, {"arguments", nlohmann::json::object()}},
                                          {{"name", "run_action"}, {"arguments", {{"action_id", "plain-text"}}}}}));
    ASSERT_EQ(results.size(), 2u) << results.dump();
    for (const auto& result : results) {
        EXPECT_TRUE(result.value("isError", false)) << result.dump();
        EXPECT_NE(result.dump().find("does not answer"), std::string::npos) << result.dump();
    }
    EXPECT_EQ(app.log().count(kSilentLine), 1) << app.log().toStdString();

    // The next copy of another program is read, recorded and shown as usual.
    tool(QStringLiteral("xclip"), {"-selection", "clipboard"}, QByteArrayLiteral("copied after the hang"));
    EXPECT_TRUE(historyHolds(app, QStringLiteral("copied after the hang"))) << app.log().toStdString();
    EXPECT_TRUE(spinUntil([&] { return !app.visibleWindows().empty(); }, 10000)) << "no popup after the hang";
    EXPECT_TRUE(spinUntil([&] { return owner.state() == QProcess::NotRunning; }, 5000)) << "the owner kept the clipboard";
    EXPECT_EQ(app.log().count(kSilentLine), 1);
    ASSERT_TRUE(app.terminate());
}

}  // namespace
