#include "MCP/MCPTools.h"

#include "Clipboard/ClipItem.h"
#include "MCPTestSupport.h"
#include "Base/AtomicFile.h"
#include "support/EventLoopUtil.h"
#include "support/TestPaths.h"
#include "Base/UTC.h"

#include <QUuid>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

json callSync(const QString& name, const json& arguments, MCPToolHandlers* handlers = nullptr) {
    json out;
    bool done = false;
    QCoro::Task<> waiter = mcp_test::storeResult(MCPTools::call(name, arguments, handlers), &out, &done);
    EXPECT_TRUE(testing_support::spinUntil([&] { return done; }, 5000));
    return out;
}

TEST(MCPToolsCatalogue, MatchesTheGoldenCatalogueInOrder) {
    const QByteArray bytes = AtomicFile::read(testing_support::mcpTestDataDir() + QStringLiteral("/golden/tools.json"));
    const json golden = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    ASSERT_TRUE(golden.is_array());
    const json& tools = MCPTools::definitions();
    ASSERT_EQ(tools.size(), 10u);
    for (size_t i = 0; i < golden.size(); ++i) {
        SCOPED_TRACE(golden[i]["name"].get<std::string>());
        EXPECT_EQ(tools[i], golden[i]);
    }
    for (int i : {3, 6}) {
        EXPECT_EQ(tools[i]["inputSchema"]["properties"], json::object());
        EXPECT_FALSE(tools[i]["inputSchema"].contains("required"));
    }
}

// Records which handler a name reached and with which arguments.
class RecordingHandlers final : public MCPToolHandlers {
public:
    int index = -1;
    json arguments;
    QCoro::Task<json> run(int toolIndex, json args) override {
        index = toolIndex;
        arguments = args;
        co_return MCPTools::jsonResult({{"ran", toolIndex}});
    }
};

TEST(MCPToolsDispatch, ExactNamesOnly) {
    RecordingHandlers handlers;
    struct Case {
        QString name;
        int index;
    };
    for (const Case& c : std::vector<Case>{{"list_clipboard_history", 0}, {"get_current_clipboard", 3},
                                           {"delete_custom_action", 9}, {"List_Clipboard_History", -1},
                                           {"run_action ", -1}, {"", -1}}) {
        SCOPED_TRACE(c.name.toStdString());
        handlers.index = -1;
        const json result = callSync(c.name, json(), &handlers);
        EXPECT_EQ(handlers.index, c.index);
        if (c.index < 0) {
            EXPECT_EQ(result, MCPTools::errorResult("Unknown tool: " + c.name));
        } else {
            EXPECT_EQ(handlers.arguments, json::object());  // absent arguments arrive as an empty map
            EXPECT_FALSE(result.contains("isError"));
        }
    }
    // Without handlers a catalogue name says so in a sentence, flagged as an error.
    const json unavailable = callSync("list_custom_actions", json::object());
    EXPECT_EQ(unavailable["isError"], true);
    EXPECT_EQ(unavailable["content"][0]["text"], "The tool list_custom_actions isn't available in this version of Quillory yet.");
}

TEST(MCPToolsArguments, CountOnlyWithTheExpectedKind) {
    struct Case {
        const char* name;
        json value;
        std::optional<qint64> integer;
        std::optional<bool> boolean;
        std::optional<QString> string;
    };
    const std::vector<Case> cases = {
        {"5", 5, 5, std::nullopt, std::nullopt},
        {"-3", -3, -3, std::nullopt, std::nullopt},
        {"5.0", 5.0, std::nullopt, std::nullopt, std::nullopt},
        {"text 5", "5", std::nullopt, std::nullopt, QStringLiteral("5")},
        {"true", true, std::nullopt, true, std::nullopt},
        {"text true", "true", std::nullopt, std::nullopt, QStringLiteral("true")},
        {"null", nullptr, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json args = {{"v", c.value}};
        EXPECT_EQ(MCPTools::integerArgument(args, "v"), c.integer);
        EXPECT_EQ(MCPTools::booleanArgument(args, "v"), c.boolean);
        EXPECT_EQ(MCPTools::stringArgument(args, "v"), c.string);
        EXPECT_EQ(MCPTools::stringArgument(args, "absent"), std::nullopt);
    }
    // A 5.0 from the wire is a real number, not an integer.
    EXPECT_EQ(MCPTools::integerArgument(json::parse(R"({"limit":5.0})"), "limit"), std::nullopt);
    EXPECT_EQ(MCPTools::integerArgument(json::parse(R"({"limit":5})"), "limit"), 5);
}

TEST(MCPToolsResults, SortedPrettyJSONOrAFlaggedSentence) {
    const json value = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", json::array({1, "x/y"})}}}, {"none", nullptr}};
    const QString text = MCPTools::jsonString(value);
    EXPECT_LT(text.indexOf("\"alpha\""), text.indexOf("\"none\""));
    EXPECT_LT(text.indexOf("\"none\""), text.indexOf("\"zeta\""));
    EXPECT_LT(text.indexOf("\"a\""), text.indexOf("\"b\""));
    EXPECT_TRUE(text.contains(u'\n'));
    EXPECT_EQ(json::parse(text.toStdString()), value);

    const json invalid = {{"text", std::string("bad \xff byte")}};
    const QString replaced = MCPTools::jsonString(invalid);
    EXPECT_TRUE(replaced.contains(QChar(0xFFFD)));
    EXPECT_FALSE(json::parse(replaced.toStdString(), nullptr, false).is_discarded());

    const json ok = MCPTools::jsonResult(value);
    EXPECT_FALSE(ok.contains("isError"));
    ASSERT_EQ(ok["content"].size(), 1u);
    EXPECT_EQ(ok["content"][0]["type"], "text");
    EXPECT_EQ(ok["content"][0]["text"], text.toStdString());
    const json bad = MCPTools::errorResult("No clip with that id.");
    EXPECT_EQ(bad, json({{"content", {{{"type", "text"}, {"text", "No clip with that id."}}}}, {"isError", true}}));
}

ClipItem textClip(const QString& text) {
    ClipItem item;
    item.id = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    item.content = ClipItem::Content::text(text);
    item.firstCopied = item.lastCopied = QDateTime(QDate(2025, 3, 4), QTime(17, 5, 9, 750), kUTC);
    return item;
}

TEST(MCPToolsSummary, TextAndImageClips) {
    const QString emoji = QStringLiteral("👩‍💻");  // one character of several code points
    struct Case {
        const char* name;
        QString text;
        qint64 count;
        QString preview;
    };
    const QString exact = QString(279, u'a') + emoji;
    const QString over = exact + u'b';
    const std::vector<Case> cases = {
        {"280 characters ending in an emoji", exact, 280, exact},
        {"281 characters", over, 281, exact + u'…'},
        {"short", QStringLiteral("hi"), 2, QStringLiteral("hi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json s = MCPTools::summary(textClip(c.text));
        EXPECT_EQ(s["preview"], c.preview.toStdString());
        EXPECT_EQ(s["charCount"], c.count);
        EXPECT_EQ(s["type"], "text");
        EXPECT_EQ(s["hasRichText"], false);
    }
    ClipItem plain = textClip("x");
    const json base = MCPTools::summary(plain);
    EXPECT_EQ(base["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(base["copiedAt"], "2025-03-04T17:05:09Z");
    EXPECT_EQ(base["pinned"], false);
    EXPECT_FALSE(base.contains("sourceApp"));
    EXPECT_FALSE(base.contains("label"));

    ClipItem rich = textClip("x");
    rich.content = ClipItem::Content::text("x", QStringLiteral("rich.rtf"));
    rich.sourceApp = QStringLiteral("Text Editor");
    rich.label = QStringLiteral("Mine");
    rich.pinned = true;
    const json r = MCPTools::summary(rich);
    EXPECT_EQ(r["hasRichText"], true);
    EXPECT_EQ(r["sourceApp"], "Text Editor");
    EXPECT_EQ(r["label"], "Mine");
    EXPECT_EQ(r["pinned"], true);

    ClipItem image = textClip("");
    image.content = ClipItem::Content::image(QStringLiteral("a.png"), {1920, 1080});
    const json i = MCPTools::summary(image);
    EXPECT_EQ(i["type"], "image");
    EXPECT_EQ(i["preview"], "[image 1920×1080]");
    EXPECT_FALSE(i.contains("charCount"));
    EXPECT_FALSE(i.contains("hasRichText"));
}

}  // namespace
