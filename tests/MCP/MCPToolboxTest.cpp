// The ten tools as a client reaches them: tools/call through the real server on loopback, over
// a fixture history on disk, a scripted clipboard, a custom-action file and a scripted builder.
#include "MCPToolboxFixture.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace toolbox_test;

namespace {

// ---- history and clipboard ----

TEST_F(Toolbox, ListHistoryArgumentsAsATable) {
    const QList<ClipItem>& all = history->items();
    ASSERT_EQ(all.size(), 27);
    ASSERT_EQ(all.first().id, pinnedID);  // pinned first, then newest
    QList<ClipItem> texts = all;
    texts.removeIf([](const ClipItem& c) { return c.content.isImage(); });
    struct Case {
        const char* name;
        json arguments;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"no arguments: 20 in store order", json::object(), ids(all, 20)},
        {"limit 0", {{"limit", 0}}, {}},
        {"limit -3", {{"limit", -3}}, {}},
        {"limit 500: all of them", {{"limit", 500}}, ids(all)},
        {"limit 5", {{"limit", 5}}, ids(all, 5)},
        {"limit 5.0 is no integer", {{"limit", 5.0}}, ids(all, 20)},
        {"limit \"5\" is no integer", {{"limit", "5"}}, ids(all, 20)},
        {"type 5 is no filter", {{"type", 5}}, ids(all, 20)},
        {"type text", {{"type", "text"}, {"limit", 500}}, ids(texts)},
        {"empty query", {{"query", ""}}, ids(all, 20)},
        {"blank query", {{"query", "   "}}, ids(all, 20)},
        {"image clips by their recognised text", {{"type", "image"}, {"query", "invoice 42"}}, {JsonUtil::uuidString(scannedID)}},
        {"text clips do not match recognised text", {{"type", "text"}, {"query", "invoice"}}, {}},
        {"query ignores case", {{"query", "ALPHA"}}, {JsonUtil::uuidString(newestID)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json answer = body(call("list_clipboard_history", c.arguments));
        EXPECT_EQ(itemIDs(answer), c.expected);
        EXPECT_EQ(answer["count"], c.expected.size());
    }
    EXPECT_EQ(call("list_clipboard_history", {{"type", "Image"}}),
              error(QStringLiteral("Invalid type \"Image\" — use \"text\" or \"image\"")));
}

TEST_F(Toolbox, GetItemGivesTheWholeTextOrTheImageItself) {
    // A lower-case id finds the clip; the answer's id is upper case and the content whole.
    const json longAnswer = body(call("get_clipboard_item", {{"id", JsonUtil::uuidString(longID).toLower().toStdString()}}));
    EXPECT_EQ(longAnswer["id"], JsonUtil::uuidString(longID).toStdString());
    EXPECT_EQ(longAnswer["content"], longText.toStdString());
    EXPECT_EQ(longAnswer["preview"], QString(longText.left(280) + u'…').toStdString());
    EXPECT_EQ(longAnswer["charCount"], 300);
    EXPECT_EQ(longAnswer["sourceApp"], "Editor");
    EXPECT_EQ(body(call("get_clipboard_item", {{"id", JsonUtil::uuidString(richID).toStdString()}}))["hasRichText"], true);

    // An image: the summary, then the PNG as stored.
    const json image = call("get_clipboard_item", {{"id", JsonUtil::uuidString(scannedID).toStdString()}});
    EXPECT_FALSE(image.contains("isError"));
    ASSERT_EQ(image["content"].size(), 2u);
    const json summary = json::parse(text(image));
    EXPECT_EQ(summary["type"], "image");
    EXPECT_EQ(summary["preview"], "[image 40×30]");
    EXPECT_FALSE(summary.contains("content"));
    EXPECT_EQ(image["content"][1]["type"], "image");
    EXPECT_EQ(image["content"][1]["mimeType"], "image/png");
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(image["content"][1]["data"].get<std::string>())), scannedPNG);

    const QString unreadable = QStringLiteral("That clip's image file can't be read.");
    EXPECT_EQ(call("get_clipboard_item", {{"id", JsonUtil::uuidString(lostImageID).toStdString()}}), error(unreadable));
    for (const json& id : {json(), json(42), json("not-a-uuid"), json("{" + JsonUtil::uuidString(longID).toStdString() + "}"),
                           json(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString())}) {
        SCOPED_TRACE(id.dump());
        json arguments = json::object();
        if (!id.is_null()) arguments["id"] = id;
        EXPECT_EQ(call("get_clipboard_item", arguments), error(QStringLiteral("No clipboard item with that id.")));
    }
}

TEST_F(Toolbox, AStoredImageNameThatLeavesTheClipsFolderIsNeverRead) {
    // A history file naming a file outside "clips", and that file present.
    const QString other = dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/clips")));
    ASSERT_TRUE(AtomicFile::write(other + QStringLiteral("/secret.png"), pngOf(4, 4)).isEmpty());
    ClipItem outside = *clip(plainImageID);
    outside.content = ClipItem::Content::image(QStringLiteral("../secret.png"), {4, 4});
    ASSERT_TRUE(AtomicFile::write(other + QStringLiteral("/history.json"), ClipItem::encodeList({outside})).isEmpty());
    HistorySearchCaches loadedCaches;
    ClipboardHistoryStore loaded({.baseURL = other, .maxItems = 1000}, clock, defaults, loadedCaches);
    ASSERT_EQ(loaded.items().size(), 1);
    MCPToolbox::Environment env;
    env.history = &loaded;
    env.actions = actions.get();
    env.catalogue = catalogue.get();
    env.pasteboard = &board;
    env.workspace = &desktop;
    env.clock = &clock;
    env.scripts = &scripts;
    MCPToolbox tools(env);
    json result;
    bool done = false;
    QCoro::Task<> waiter = mcp_test::storeResult(
        MCPTools::call(QStringLiteral("get_clipboard_item"), {{"id", JsonUtil::uuidString(outside.id).toStdString()}}, &tools),
        &result, &done);
    ASSERT_TRUE(testing_support::spinUntil([&] { return done; }, 5000));
    EXPECT_EQ(result, error(QStringLiteral("That clip's image file can't be read.")));
}

TEST_F(Toolbox, SearchNeedsAQueryAndABlankOneMatchesEverything) {
    const json missing = error(QStringLiteral("Missing required argument: query"));
    EXPECT_EQ(call("search_clipboard_history"), missing);
    EXPECT_EQ(call("search_clipboard_history", {{"query", ""}}), missing);
    EXPECT_EQ(call("search_clipboard_history", {{"query", 5}}), missing);
    EXPECT_EQ(itemIDs(body(call("search_clipboard_history", {{"query", " "}}))), ids(history->items(), 20));
    // Every filler matches alike: the newest three, newest first, and nothing else.
    EXPECT_EQ(itemIDs(body(call("search_clipboard_history", {{"query", "filler"}, {"limit", 3}}))),
              (QStringList{JsonUtil::uuidString(fillerIDs[19]), JsonUtil::uuidString(fillerIDs[18]),
                           JsonUtil::uuidString(fillerIDs[17])}));
    EXPECT_EQ(itemIDs(body(call("search_clipboard_history", {{"query", "filler 7"}}))),
              QStringList{JsonUtil::uuidString(fillerIDs[6])});
    EXPECT_EQ(itemIDs(body(call("search_clipboard_history", {{"query", "paid"}}))), QStringList{JsonUtil::uuidString(scannedID)});
}

TEST_F(Toolbox, CurrentClipboardAsATable) {
    struct Case {
        const char* name;
        QList<PasteboardItem> contents;
        json expected;  // the JSON of the first block
        QByteArray image;  // the second block's bytes, when there is one
        std::optional<RunningApp> front = std::nullopt;  // the app in front during the call
    };
    const QByteArray screen = pngOf(1280, 800);
    const RunningApp editor{QStringLiteral("org.gnome.TextEditor.desktop"), QStringLiteral("Text Editor"), 4242};
    const std::vector<Case> cases{
        {"the newest clip's text: the app in front, not the clip's", {{PasteboardType::string, "alpha note"}},
         {{"type", "text"}, {"content", "alpha note"}, {"sourceApp", "Text Editor"}}, {}, editor},
        {"the newest clip's text with nothing in front: no app", {{PasteboardType::string, "alpha note"}},
         {{"type", "text"}, {"content", "alpha note"}, {"sourceApp", nullptr}}, {}},
        {"another text: the app in front", {{PasteboardType::string, "filler 3"}},
         {{"type", "text"}, {"content", "filler 3"}, {"sourceApp", "Text Editor"}}, {}, editor},
        {"another text with nothing in front: no app", {{PasteboardType::string, "filler 3"}},
         {{"type", "text"}, {"content", "filler 3"}, {"sourceApp", nullptr}}, {}},
        {"a PNG", {{PasteboardType::png, screen}}, {{"type", "image"}, {"dimensions", "1280x800"}}, screen},
        {"an image with a link outranks the link",
         {{PasteboardType::png, screen}, {PasteboardType::string, "https://example.com/a.png"}},
         {{"type", "image"}, {"dimensions", "1280x800"}}, screen},
        {"bytes that are no image", {{PasteboardType::png, "not a png"}}, {{"type", "image"}, {"dimensions", "unknown"}}, "not a png"},
        {"a password manager's copy", {{PasteboardType::string, "hunter2"}, {PasteboardType::concealed, ""}},
         {{"type", "empty"}, {"content", nullptr}}, {}},
        {"our own write", {{PasteboardType::string, "ours"}, {ClipboardWriter::generatedMarker, "1"}},
         {{"type", "empty"}, {"content", nullptr}}, {}},
        {"nothing", {}, {{"type", "empty"}, {"content", nullptr}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.frontmost = c.front;
        board.copy(c.contents);
        const json result = call("get_current_clipboard");
        EXPECT_FALSE(result.contains("isError"));
        EXPECT_EQ(json::parse(text(result)), c.expected);
        ASSERT_EQ(result["content"].size(), c.image.isEmpty() ? 1u : 2u);
        if (!c.image.isEmpty()) {
            EXPECT_EQ(result["content"][1]["mimeType"], "image/png");
            EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(result["content"][1]["data"].get<std::string>())), c.image);
        }
    }
    EXPECT_TRUE(board.writes.isEmpty());  // reading changes nothing
}

// An owner that did not answer: the tools that read the clipboard say so instead of answering
// from an old copy; once a copy is read again they answer as usual.
TEST_F(Toolbox, AClipboardOwnerThatDoesNotAnswerGivesAClearError) {
    board.copyText(QStringLiteral("old words"));
    board.state = Pasteboard::ReadState::ownerSilent;
    const QString why = QStringLiteral(
        "The program that owns the clipboard does not answer, so Quillory can't read what it holds. Copy again, "
        "or pass clip_id where the tool takes one.");
    EXPECT_EQ(call("get_current_clipboard"), error(why));
    EXPECT_EQ(call("run_action", {{"action_id", "plain-text"}}), error(why));
    board.state = Pasteboard::ReadState::ready;
    EXPECT_EQ(body(call("get_current_clipboard"))["content"], "old words");
}

// ---- actions ----

class ToolboxActions : public Toolbox {
protected:
    void SetUp() override {
        Toolbox::SetUp();
        const auto fields = [](const char* name, const char* prompt) {
            CustomActionStore::Fields f;
            f.name = QString::fromUtf8(name);
            f.prompt = QString::fromUtf8(prompt);
            return f;
        };
        shoutID = actions->add(fields("Shout", "Make it loud")).id;
        CustomActionStore::Fields smart = fields("Opener", "Open it");
        smart.envelope = true;
        actions->add(smart);
        CustomActionStore::Fields notes = fields("To Notes", "Tidy it");
        notes.destination = QStringLiteral("notes");
        actions->add(notes);
        CustomActionStore::Fields picture = fields("Read screen", "Read the text");
        picture.imageSource = QStringLiteral("ocr");
        actions->add(picture);
        board.copyText(QStringLiteral("copied words"));
    }
    QUuid shoutID;
};

TEST_F(ToolboxActions, RunActionFailuresInTheirCheckOrder) {
    const QString noAction = QStringLiteral(
        "No action matches \"%1\". Built-in ids: fix, organize, translate, clean-link, plain-text. Custom action ids and "
        "names come from list_custom_actions.");
    const QString noClip = QStringLiteral("No clipboard item with that id.");
    const QString translateLanguages = ActionRegistry::defaults().first().languages->join(QStringLiteral(", "));
    const std::string image = JsonUtil::uuidString(scannedID).toStdString();
    struct Case {
        const char* name;
        json arguments;
        QString sentence;
        std::function<void()> prepare = {};
    };
    const std::vector<Case> cases{
        {"no action_id", json::object(), QStringLiteral("Missing required argument: action_id")},
        {"an empty one", {{"action_id", ""}}, QStringLiteral("Missing required argument: action_id")},
        {"not a string", {{"action_id", 5}}, QStringLiteral("Missing required argument: action_id")},
        {"no such action, before a bad clip", {{"action_id", " nope"}, {"clip_id", "x"}}, noAction.arg(" nope")},
        {"an image action", {{"action_id", "Read screen"}},
         QStringLiteral("This action runs on images from the screenshot flow, not on text clips.")},
        {"a smart action", {{"action_id", "opener"}},
         QStringLiteral("This is a smart action that performs a command in an app (open, play, search…) — it can only run "
                        "from the Quillory popup, not through AI Tools.")},
        {"a delivering action", {{"action_id", "To Notes"}},
         QStringLiteral("This action delivers its result to \"notes\" — it can only run from the Quillory popup, not through AI Tools.")},
        {"translate without a language", {{"action_id", "translate"}},
         QStringLiteral("Translate needs a language — pass language, e.g. %1.").arg(translateLanguages)},
        {"translate with a blank one", {{"action_id", "translate"}, {"language", " \n"}},
         QStringLiteral("Translate needs a language — pass language, e.g. %1.").arg(translateLanguages)},
        {"a clip id that is no UUID", {{"action_id", "fix"}, {"clip_id", "42"}}, noClip},
        {"no such clip", {{"action_id", "fix"}, {"clip_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}}, noClip},
        {"an image clip", {{"action_id", "fix"}, {"clip_id", image}},
         QStringLiteral("That clip is an image — actions run on text clips.")},
        {"an image on the clipboard", {{"action_id", "fix"}},
         QStringLiteral("The current clipboard holds an image — actions run on text. Pass clip_id to pick a text clip from history."),
         [&] { board.copy({{PasteboardType::png, scannedPNG}}); }},
        {"nothing on the clipboard", {{"action_id", "fix"}},
         QStringLiteral("Nothing on the clipboard to run on — copy some text first, or pass clip_id."),
         [&] { board.copy({}); }},
        {"a concealed copy counts as nothing", {{"action_id", "fix"}},
         QStringLiteral("Nothing on the clipboard to run on — copy some text first, or pass clip_id."),
         [&] { board.copy({{PasteboardType::string, "hunter2"}, {PasteboardType::concealed, ""}}); }},
        {"no runner, after the input", {{"action_id", "fix"}},
         QStringLiteral("Quillory can't run actions right now — try again in a moment."),
         [&] {
             board.copyText(QStringLiteral("copied words"));
             toolbox = std::make_unique<MCPToolbox>(toolboxEnvironment(false));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) c.prepare();
        EXPECT_EQ(call("run_action", c.arguments), error(c.sentence));
    }
    EXPECT_TRUE(runner.calls.empty());
}

TEST_F(ToolboxActions, RunActionFindsItsActionLanguageAndInput) {
    const std::string shout = JsonUtil::uuidString(shoutID).toStdString();
    const std::string longClip = JsonUtil::uuidString(longID).toStdString();
    struct Case {
        const char* name;
        json arguments;
        QString actionID;
        std::optional<QString> language;
        json answer;
    };
    const std::vector<Case> cases{
        {"FIX in capitals", {{"action_id", "FIX"}}, "fix", std::nullopt,
         {{"action", "Fix"}, {"result", "<fix> copied words"}, {"pushedToClipboard", false}, {"currentClipboard", true}}},
        {"a custom action by its bare UUID", {{"action_id", QString::fromStdString(shout).toLower().toStdString()}},
         "custom-" + QString::fromStdString(shout), std::nullopt,
         {{"action", "Shout"}, {"result", "<custom-" + shout + "> copied words"}, {"pushedToClipboard", false}, {"currentClipboard", true}}},
        {"a custom action by its name", {{"action_id", "shout"}}, "custom-" + QString::fromStdString(shout), std::nullopt,
         {{"action", "Shout"}, {"result", "<custom-" + shout + "> copied words"}, {"pushedToClipboard", false}, {"currentClipboard", true}}},
        {"translate to French", {{"action_id", "translate"}, {"language", " French "}}, "translate", QStringLiteral("French"),
         {{"action", "Translate → French"}, {"result", "<translate> copied words"}, {"pushedToClipboard", false}, {"currentClipboard", true}}},
        {"fix drops a language", {{"action_id", "fix"}, {"language", "French"}}, "fix", std::nullopt,
         {{"action", "Fix"}, {"result", "<fix> copied words"}, {"pushedToClipboard", false}, {"currentClipboard", true}}},
        {"clip_id 42 is ignored", {{"action_id", "fix"}, {"clip_id", 42}}, "fix", std::nullopt,
         {{"action", "Fix"}, {"result", "<fix> copied words"}, {"pushedToClipboard", false}, {"currentClipboard", true}}},
        {"a history clip", {{"action_id", "fix"}, {"clip_id", longClip}}, "fix", std::nullopt,
         {{"action", "Fix"}, {"result", "<fix> " + longText.toStdString()}, {"pushedToClipboard", false}, {"clipId", longClip}}},
        {"push given as text does not push", {{"action_id", "fix"}, {"push_to_clipboard", "true"}}, "fix", std::nullopt,
         {{"action", "Fix"}, {"result", "<fix> copied words"}, {"pushedToClipboard", false}, {"currentClipboard", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.calls.clear();
        EXPECT_EQ(body(call("run_action", c.arguments)), c.answer);
        ASSERT_EQ(runner.calls.size(), 1u);
        EXPECT_EQ(runner.calls[0].actionID, c.actionID);
        EXPECT_EQ(runner.calls[0].language, c.language);
    }
    EXPECT_TRUE(board.writes.isEmpty());  // nothing asked for a push

    runner.noResult = true;
    EXPECT_EQ(call("run_action", {{"action_id", "translate"}, {"language", "German"}}),
              error(QStringLiteral("Translate → German produced no usable result for this text.")));
}

TEST_F(ToolboxActions, APushedResultReachesTheClipboardAndTheHistoryUnlessTheUserCopiedMeanwhile) {
    clock.advance(60);
    const json pushed = body(call("run_action", {{"action_id", "translate"}, {"language", "French"}, {"push_to_clipboard", true}}));
    EXPECT_EQ(pushed["pushedToClipboard"], true);
    EXPECT_FALSE(pushed.contains("pushNote"));
    EXPECT_EQ(board.contents.value(PasteboardType::string), "<translate> copied words");
    EXPECT_TRUE(board.declared->contains(ClipboardWriter::generatedMarker));
    const ClipItem& newest = history->items()[1];  // after the pinned clip
    EXPECT_EQ(newest.content.asText()->plain, "<translate> copied words");
    EXPECT_EQ(newest.sourceApp, QStringLiteral("Translate → French"));
    EXPECT_EQ(newest.sourceBundleID, ClipItem::ownBundleID());

    // The user copies while the action works: the copy stays, the answer says why.
    board.copyText(QStringLiteral("copied words"));
    runner.copyDuringRun = &board;
    const qsizetype clips = history->items().size();
    const json refused = body(call("run_action", {{"action_id", "fix"}, {"push_to_clipboard", true}}));
    EXPECT_EQ(refused["result"], "<fix> copied words");
    EXPECT_EQ(refused["pushedToClipboard"], false);
    EXPECT_EQ(refused["pushNote"],
              "The user copied something newer while the action ran — result returned but not pushed. Use push_to_clipboard "
              "to overwrite anyway.");
    EXPECT_EQ(board.contents.value(PasteboardType::string), "the user's newer copy");
    EXPECT_EQ(history->items().size(), clips);
}

TEST_F(ToolboxActions, PushToClipboardWritesOurMarkedTextAndRecordsIt) {
    clock.advance(60);
    const json result = call("push_to_clipboard", {{"text", "hello"}});
    EXPECT_EQ(text(result), "{\n  \"charCount\": 5,\n  \"pushed\": true\n}");
    EXPECT_EQ(board.contents.value(PasteboardType::string), "hello");
    EXPECT_TRUE(board.declared->contains(ClipboardWriter::generatedMarker));
    EXPECT_EQ(history->items()[1].content.asText()->plain, "hello");
    EXPECT_EQ(history->items()[1].sourceApp, QStringLiteral("AI Tools"));
    // What we wrote is never served back as the user's copy.
    EXPECT_EQ(body(call("get_current_clipboard")), json({{"type", "empty"}, {"content", nullptr}}));

    // Paused history: pushed, not recorded.
    history->setPause(HistoryPause{clock.now().addSecs(3600)});
    const qsizetype clips = history->items().size();
    EXPECT_EQ(body(call("push_to_clipboard", {{"text", "  "}})), json({{"charCount", 2}, {"pushed", true}}));
    EXPECT_EQ(board.contents.value(PasteboardType::string), "  ");
    EXPECT_EQ(history->items().size(), clips);

    EXPECT_EQ(call("push_to_clipboard", {{"text", ""}}), error(QStringLiteral("Missing required argument: text")));
    EXPECT_EQ(call("push_to_clipboard", {{"text", 5}}), error(QStringLiteral("Missing required argument: text")));
    board.refuseWrites = true;
    EXPECT_EQ(call("push_to_clipboard", {{"text", "x"}}), error(QStringLiteral("Couldn't write to the clipboard.")));
}

TEST_F(ToolboxActions, APushOverTheLimitIsRefusedAndLeavesClipboardAndHistoryAlone) {
    const QString historyFile = base() + QStringLiteral("/history.json");
    history->flush();
    const QByteArray before = AtomicFile::read(historyFile);
    ASSERT_FALSE(before.isEmpty());
    const qsizetype clips = history->items().size();
    const QString board0 = board.contents.value(PasteboardType::string);
    // Counted in UTF-8: 349,526 three-byte characters are 1,048,578 bytes.
    const QString wide = QString(349526, QChar(0x20AC));
    for (const auto& [text, bytes] : std::vector<std::pair<QString, const char*>>{
             {QString(MCPToolbox::kMaxPushBytes + 1, u'x'), "1,048,577"}, {wide, "1,048,578"}}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(call("push_to_clipboard", {{"text", text.toStdString()}}),
                  error(QStringLiteral("The text is too long to push: it is %1 bytes, and AI Tools can push at most "
                                       "1,048,576 bytes (1 MiB).")
                            .arg(QLatin1String(bytes))));
    }
    EXPECT_EQ(history->items().size(), clips);
    EXPECT_EQ(board.contents.value(PasteboardType::string), board0);
    history->flush();
    EXPECT_EQ(AtomicFile::read(historyFile), before);

    // At the limit exactly, the push goes through.
    const QString largest(MCPToolbox::kMaxPushBytes, u'y');
    EXPECT_EQ(body(call("push_to_clipboard", {{"text", largest.toStdString()}})),
              json({{"charCount", MCPToolbox::kMaxPushBytes}, {"pushed", true}}));
    EXPECT_EQ(board.contents.value(PasteboardType::string), largest);
    EXPECT_EQ(history->items().size(), clips + 1);
}

}  // namespace
