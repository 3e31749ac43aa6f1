// The ten tools as a client reaches them: tools/call through the real server on loopback, over
// a fixture history on disk, a scripted clipboard, a custom-action file and a scripted builder.
#include "MCP/MCPToolbox.h"

#include "Actions/ActionCatalogue.h"
#include "Actions/ActionRegistry.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionBuilder.h"
#include "Actions/CustomActionStore.h"
#include "Actions/ScriptRunner.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/HistoryPause.h"
#include "MCP/MCPConfig.h"
#include "MCP/MCPServer.h"
#include "MCPTestSupport.h"
#include "Base/AtomicFile.h"
#include "Base/JsonUtil.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "support/DesktopFiles.h"
#include "support/EventLoopUtil.h"
#include "support/FakeKeychain.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"
#include "support/TestPaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using nlohmann::json;

namespace {

const QString kToken = QStringLiteral("tok_ABCdef0123456789-abcdefghijklmnopqrstuvw");

QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// What the builder asks the engines: the classifier says SCRIPT for upper-casing, PROMPT for
// anything else; a generation gives an upper-casing script.
struct ScriptedModel {
    int completions = 0;
};

QCoro::Task<std::optional<QString>> modelAnswer(ScriptedModel* model, QString instructions, QString prompt) {
    ++model->completions;
    if (instructions == CustomActionBuilder::kClassifierInstructions)
        co_return prompt.contains(QStringLiteral("upper case")) ? QStringLiteral("SCRIPT") : QStringLiteral("PROMPT");
    co_return QStringLiteral("function transform(input) { return input.toUpperCase(); }");
}

// The runner the coordinator installs, scripted: it records what it was asked and answers
// with the text marked by the action's id and language.
struct ScriptedRunner {
    struct Call {
        QString text;
        QString actionID;
        std::optional<QString> language;
    };
    std::vector<Call> calls;
    bool noResult = false;
    FakePasteboard* copyDuringRun = nullptr;  // the user copies while the action works
};

QCoro::Task<std::optional<QString>> runnerAnswer(ScriptedRunner* runner, QString text, TextAction action,
                                                 std::optional<QString> language) {
    runner->calls.push_back({text, action.id, language});
    if (runner->copyDuringRun) runner->copyDuringRun->copyText(QStringLiteral("the user's newer copy"));
    if (runner->noResult) co_return std::nullopt;
    co_return QStringLiteral("<%1> %2").arg(action.id, text);
}

class Toolbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        MCPConfig::removeDiscoveryFile();
        keychain.items.insert(FakeKeychain::key(MCPConfig::kKeychainService, MCPConfig::kKeychainAccount), kToken);
        history = std::make_unique<ClipboardHistoryStore>(base(), 1000, std::nullopt, ClipboardHistoryStore::Retention{},
                                                          true, std::nullopt, clock, defaults);
        actions = std::make_unique<CustomActionStore>(sequences, defaults, actionsFile());
        // The catalogue lists this store's actions, as the program's lists its own.
        catalogue = std::make_unique<ActionCatalogue>(*actions);
        fillHistory();
        toolbox = std::make_unique<MCPToolbox>(toolboxEnvironment(true));
        MCPServer::Environment serverEnv;
        serverEnv.keychain = &keychain;
        serverEnv.defaults = &defaults;
        serverEnv.clock = &clock;
        serverEnv.callTool = [this](QString name, json arguments) {
            return MCPTools::call(std::move(name), std::move(arguments), toolbox.get());
        };
        server = std::make_unique<MCPServer>(serverEnv);
        bool done = false;
        QCoro::Task<> starting = mcp_test::markDone(server->start(), &done);
        ASSERT_TRUE(testing_support::spinUntil([&] { return done; }, 10000));
        ASSERT_TRUE(server->port().has_value());
    }
    void TearDown() override {
        if (server) {
            bool done = false;
            QCoro::Task<> stopping = mcp_test::markDone(server->stop(), &done);
            testing_support::spinUntil([&] { return done; }, 10000);
        }
        if (history) history->flush();
    }

    // The tools over this test's stores and model; with `runsActions` their actions run
    // through the test's runner, without it they cannot run.
    MCPToolbox::Environment toolboxEnvironment(bool runsActions) {
        MCPToolbox::Environment env;
        env.history = history.get();
        env.actions = actions.get();
        env.catalogue = catalogue.get();
        env.pasteboard = &board;
        env.workspace = &desktop;
        env.clock = &clock;
        env.scripts = &scripts;
        env.complete = [this](QString instructions, QString prompt, std::optional<double>) {
            return modelAnswer(&model, std::move(instructions), std::move(prompt));
        };
        if (runsActions)
            env.transform = [this](QString text, TextAction action, std::optional<QString> language) {
                return runnerAnswer(&runner, std::move(text), std::move(action), std::move(language));
            };
        return env;
    }

    QString base() const { return dir.path() + QStringLiteral("/Quillory"); }
    QString actionsFile() const { return dir.path() + QStringLiteral("/custom-actions.json"); }

    // Filler texts, then the clips the cases name, each copied a minute after the one before.
    void fillHistory() {
        auto tick = [&] {
            clock.advance(60);
            return clock.now();
        };
        for (int i = 1; i <= 20; ++i) fillerIDs << *history->recordText(QStringLiteral("filler %1").arg(i), {}, {}, {}, tick());
        longText = QString(300, QLatin1Char('L'));
        longID = *history->recordText(longText, {}, QStringLiteral("Editor"), {}, tick());
        richID = *history->recordText(QStringLiteral("rich words"), ClipboardHistoryStore::RichFlavors{{"public.html", "<b>rich words</b>"}},
                                      {}, {}, tick());
        scannedPNG = pngOf(40, 30);
        scannedID = *history->recordImage(scannedPNG, {40, 30}, {}, tick());
        history->setOCRText(QStringLiteral("Invoice 42 paid"), scannedID);
        plainImageID = *history->recordImage(pngOf(16, 9), {16, 9}, {}, tick());
        lostImageID = *history->recordImage(pngOf(8, 8), {8, 8}, {}, tick());
        QFile::remove(*history->imageURL(*clip(lostImageID)));
        pinnedID = *history->recordText(QStringLiteral("pinned thing"), {}, {}, {}, tick());
        history->togglePin(pinnedID);
        newestID = *history->recordText(QStringLiteral("alpha note"), {}, QStringLiteral("Terminal"), {}, tick());
    }
    std::optional<ClipItem> clip(const QUuid& id) const {
        for (const ClipItem& c : history->items())
            if (c.id == id) return c;
        return std::nullopt;
    }
    QStringList ids(const QList<ClipItem>& clips, qsizetype limit = 1000) const {
        QStringList out;
        for (const ClipItem& c : clips)
            if (out.size() < limit) out << JsonUtil::uuidString(c.id);
        return out;
    }

    // One tools/call over the loopback endpoint, as a client sends it; the call's result.
    json call(const std::string& name, const json& arguments = json::object()) {
        const json message = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                              {"params", {{"name", name}, {"arguments", arguments}}}};
        const quint16 port = *server->port();
        const QList<QByteArray> headers{"Host: 127.0.0.1:" + QByteArray::number(port), "Authorization: Bearer " + kToken.toUtf8(),
                                        "Accept: application/json, text/event-stream", "Content-Type: application/json"};
        const mcp_test::RawReply reply = mcp_test::exchange(port, mcp_test::post(QByteArray::fromStdString(message.dump()), headers));
        EXPECT_EQ(reply.status, 200) << reply.bytes.constData();
        const json response = reply.json();
        EXPECT_EQ(response["id"], 7);
        return response.value("result", json());
    }
    // The text of the first block, and that text read as JSON.
    static std::string text(const json& result) { return result["content"][0]["text"].get<std::string>(); }
    static json body(const json& result) {
        EXPECT_FALSE(result.contains("isError")) << text(result);
        return json::parse(text(result), nullptr, false);
    }
    static QStringList itemIDs(const json& answer) {
        QStringList out;
        for (const json& item : answer["items"]) out << QString::fromStdString(item["id"].get<std::string>());
        return out;
    }
    static json error(const QString& sentence) { return MCPTools::errorResult(sentence); }

    QTemporaryDir dir;
    ManualClock clock;
    UserDefaults defaults;
    FakeKeychain keychain;
    FakePasteboard board;
    FakeWorkspace desktop;  // nothing in front: copies have no source
    ScriptedModel model;
    ScriptedRunner runner;
    // The scripts the builder writes are checked in the real helper, on real time.
    SystemClock scriptClock;
    ScriptRunner scripts{testing_support::scriptHelperProgram(), scriptClock};
    std::unique_ptr<ClipboardHistoryStore> history;
    ActionSequenceStore sequences{defaults, dir.path() + QStringLiteral("/action-sequences.json")};
    std::unique_ptr<CustomActionStore> actions;
    std::unique_ptr<ActionCatalogue> catalogue;
    std::unique_ptr<MCPToolbox> toolbox;
    std::unique_ptr<MCPServer> server;
    QString longText;
    QByteArray scannedPNG;
    QUuid longID, richID, scannedID, plainImageID, lostImageID, pinnedID, newestID;
    QList<QUuid> fillerIDs;  // "filler 1" to "filler 20", oldest first
};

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
    ClipboardHistoryStore loaded(other, 1000, std::nullopt, {}, true, std::nullopt, clock, defaults);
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

// ---- custom actions ----

class ToolboxCustomActions : public Toolbox {
protected:
    json stored() const {
        const QByteArray bytes = AtomicFile::read(actionsFile());
        return json::parse(bytes.begin(), bytes.end(), nullptr, false);
    }
    json storedAction(const std::string& id) const {
        for (const json& a : stored())
            if (a["id"] == id) return a;
        return json();
    }
};

TEST_F(ToolboxCustomActions, CreateListUpdateAndDelete) {
    const json created = body(call("create_custom_action", {{"name", "Loud"}, {"instructions", "Change the text to upper case"}, {"engine", "gpt"}}));
    EXPECT_EQ(created["created"], true);
    EXPECT_EQ(created["kind"], "script");
    const std::string id = created["id"].get<std::string>();
    EXPECT_EQ(QString::fromStdString(id), JsonUtil::uuidString(*JsonUtil::parseUuid(QString::fromStdString(id))));
    const json file = storedAction(id);
    EXPECT_EQ(file["engine"], "gpt");
    EXPECT_EQ(file["name"], "Loud");
    EXPECT_TRUE(file.contains("script"));
    EXPECT_FALSE(file.contains("envelope"));

    const json list = body(call("list_custom_actions"));
    EXPECT_EQ(list, json({{"count", 1},
                          {"actions", {{{"id", id}, {"name", "Loud"}, {"instructions", "Change the text to upper case"},
                                        {"kind", "script"}, {"engine", "gpt"}}}}}));

    // Only a destination: the kind stays and nothing is rebuilt.
    const int asked = model.completions;
    EXPECT_EQ(body(call("update_custom_action", {{"id", id}, {"destination", "browser"}})),
              json({{"updated", true}, {"id", id}, {"name", "Loud"}, {"kind", "script"}}));
    EXPECT_EQ(storedAction(id)["destination"], "browser");
    EXPECT_TRUE(storedAction(id).contains("script"));
    // The same instructions: still no rebuild.
    EXPECT_EQ(body(call("update_custom_action", {{"id", id}, {"instructions", "Change the text to upper case"}}))["kind"], "script");
    EXPECT_EQ(model.completions, asked);
    // New instructions rebuild, here into a prompt action.
    EXPECT_EQ(body(call("update_custom_action", {{"id", id}, {"name", "Polite"}, {"instructions", "Make it polite"}})),
              json({{"updated", true}, {"id", id}, {"name", "Polite"}, {"kind", "prompt"}}));
    EXPECT_GT(model.completions, asked);
    EXPECT_FALSE(storedAction(id).contains("script"));
    EXPECT_EQ(storedAction(id)["destination"], "browser");
    EXPECT_EQ(storedAction(id)["engine"], "gpt");

    const QString noSuch = QStringLiteral("No custom action with that id.");
    EXPECT_EQ(body(call("delete_custom_action", {{"id", id}})), json({{"deleted", true}, {"id", id}, {"name", "Polite"}}));
    EXPECT_EQ(stored(), json::array());
    EXPECT_EQ(call("delete_custom_action", {{"id", id}}), error(noSuch));
    EXPECT_EQ(call("update_custom_action", {{"id", id}, {"name", "x"}}), error(noSuch));
    EXPECT_EQ(call("update_custom_action", {{"id", "nope"}}), error(noSuch));
    EXPECT_EQ(call("delete_custom_action", json::object()), error(noSuch));
    const QString required = QStringLiteral("create_custom_action requires name and instructions.");
    EXPECT_EQ(call("create_custom_action", {{"name", "x"}}), error(required));
    EXPECT_EQ(call("create_custom_action", {{"name", ""}, {"instructions", "y"}}), error(required));
    EXPECT_EQ(call("create_custom_action", {{"name", 3}, {"instructions", "y"}}), error(required));
}

TEST_F(ToolboxCustomActions, ABuiltInNameIsRefusedWhenCreatingAndUpdating) {
    const QString clash = QStringLiteral(
        "“Fix” is a built-in action’s name — pick a different one (“My Fix”, say). Actions are looked up by name as well as "
        "by id, and the built-in wins: an action of yours called “Fix” would never be the one that runs from a dictation "
        "step, a saved sequence, or AI Tools.");
    EXPECT_EQ(call("create_custom_action", {{"name", "fix "}, {"instructions", "Tidy it"}}), error(clash));
    EXPECT_EQ(call("create_custom_action", {{"name", " FIX"}, {"instructions", "Tidy it"}}), error(clash));
    EXPECT_FALSE(QFile::exists(actionsFile()) && !stored().empty());
    const std::string id = body(call("create_custom_action", {{"name", "Tidy"}, {"instructions", "Tidy it"}}))["id"].get<std::string>();
    EXPECT_EQ(call("update_custom_action", {{"id", id}, {"name", "Fix"}}), error(clash));
    EXPECT_EQ(storedAction(id)["name"], "Tidy");
}

TEST_F(ToolboxCustomActions, InstructionsThatCommandAnAppMakeASmartActionThatRunActionRefuses) {
    struct Case {
        const char* instructions;
        bool smart;
    };
    for (const Case& c : std::vector<Case>{{"Open the link", true}, {"then GO TO the page", true}, {"Play it", true},
                                           {"look up the word", true}, {"Opener notes", false}, {"Make it polite", false},
                                           {"loading bars", false}}) {
        SCOPED_TRACE(c.instructions);
        EXPECT_EQ(MCPToolbox::isSmartInstructions(QString::fromUtf8(c.instructions)), c.smart);
    }
    // Open, play and load alone make a ready-made script; with a task for the model it is a prompt.
    const json created = body(call("create_custom_action", {{"name", "Go"}, {"instructions", "Go to the page and summarize it"}}));
    EXPECT_EQ(created["kind"], "prompt");
    EXPECT_EQ(storedAction(created["id"].get<std::string>())["envelope"], true);
    board.copyText(QStringLiteral("https://example.com"));
    EXPECT_EQ(call("run_action", {{"action_id", "Go"}}),
              error(QStringLiteral("This is a smart action that performs a command in an app (open, play, search…) — it can "
                                   "only run from the Quillory popup, not through AI Tools.")));
    const json plain = body(call("create_custom_action", {{"name", "Notes"}, {"instructions", "Opener notes"}}));
    EXPECT_FALSE(storedAction(plain["id"].get<std::string>()).contains("envelope"));
}

TEST_F(ToolboxCustomActions, DestinationsAsATable) {
    const QString settingsOnly = QStringLiteral(
        "Destinations that write files, post to the web, or run an app or a shortcut can only be set in Quillory's "
        "settings, not through AI Tools.");
    const std::string id = body(call("create_custom_action", {{"name", "Base"}, {"instructions", "Tidy it"}}))["id"].get<std::string>();
    struct Case {
        const char* destination;
        std::optional<QString> refusal;
    };
    const auto noMatch = [](const char* d) { return QStringLiteral("No destination matches \"%1\".").arg(QString::fromUtf8(d)); };
    const auto notABrowser = [](const char* id) {
        return QStringLiteral("\"%1\" is not a browser installed on this computer — use \"browser\" for the default "
                              "browser, or the id of an installed one.")
            .arg(QString::fromUtf8(id));
    };
    // A browser and a terminal, as the destination picker finds them.
    DesktopFiles desktop;
    desktop.add(QStringLiteral("system"), QStringLiteral("org.mozilla.firefox.desktop"),
                "Name=Firefox\nExec=firefox %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
    desktop.add(QStringLiteral("system"), QStringLiteral("org.gnome.Terminal.desktop"),
                "Name=Terminal\nExec=gnome-terminal -- %u\nCategories=System;TerminalEmulator;\n");
    const std::vector<Case> cases{
        {"notes", {}}, {"textedit", {}}, {"reminders", {}}, {"music", {}}, {"maps", {}}, {"browser", {}},
        {"browser:org.mozilla.firefox", {}}, {"browser:org.gnome.Terminal", notABrowser("org.gnome.Terminal")},
        {"browser:org.example.NotInstalled", notABrowser("org.example.NotInstalled")},
        {"browser:ai.quillory.Quillory", notABrowser("ai.quillory.Quillory")},
        {"noteapp:obsidian", {}}, {"noteapp:things", {}},
        {"file:~/Desktop", settingsOnly}, {"file-append:~/log.txt", settingsOnly}, {"webhook:https://example.com/h", settingsOnly},
        {"webhook:slack:https://example.com/h", settingsOnly}, {"app:org.gnome.TextEditor", settingsOnly},
        {"app:com.apple.reminders", settingsOnly}, {"shortcut:Make PDF", settingsOnly},
        {"mars", noMatch("mars")}, {"", noMatch("")}, {"Notes", noMatch("Notes")}, {"browser:", noMatch("browser:")},
        {"browser:bad id;rm", noMatch("browser:bad id;rm")}, {"noteapp:evernote", noMatch("noteapp:evernote")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        const QByteArray before = AtomicFile::read(actionsFile());
        const json created = call("create_custom_action", {{"name", "Sent"}, {"instructions", "Tidy it"}, {"destination", c.destination}});
        const json updated = call("update_custom_action", {{"id", id}, {"destination", c.destination}});
        if (c.refusal) {
            EXPECT_EQ(created, error(*c.refusal));
            EXPECT_EQ(updated, error(*c.refusal));
            EXPECT_EQ(AtomicFile::read(actionsFile()), before);  // nothing stored
        } else {
            EXPECT_EQ(storedAction(body(created)["id"].get<std::string>())["destination"], c.destination);
            EXPECT_EQ(body(updated)["updated"], true);
            EXPECT_EQ(storedAction(id)["destination"], c.destination);
            call("delete_custom_action", {{"id", body(created)["id"]}});
        }
    }
}

TEST_F(ToolboxCustomActions, NamesAndInstructionsPastTheirBoundsAreRefusedAndNothingIsStored) {
    const std::string id = body(call("create_custom_action", {{"name", "Base"}, {"instructions", "Tidy it"}}))["id"].get<std::string>();
    const QString longName = QStringLiteral("The name is too long: a custom action’s name can have at most 120 characters.");
    const QString longInstructions = QStringLiteral(
        "The instructions are too long: a custom action’s instructions can have at most 20,000 characters.");
    const std::string name120 = std::string(120, 'n'), name121 = std::string(121, 'n');
    // "é" written as e and a combining accent is one character of two UTF-16 units.
    std::string accented;
    for (int i = 0; i < 120; ++i) accented += "e\u0301";
    struct Case {
        std::string name, instructions;
        std::optional<QString> refusal;
    };
    const std::vector<Case> cases{
        {name120, "Tidy it", std::nullopt},
        {"  \n" + name120 + "\t ", "Tidy it", std::nullopt},  // counted after trimming
        {accented, "Tidy it", std::nullopt},
        {name121, "Tidy it", longName},
        {accented + "e", "Tidy it", longName},
        {std::string(2000000, 'x'), "Tidy it", longName},
        {"Short", std::string(20000, 'i'), std::nullopt},
        {"Short", std::string(20001, 'i'), longInstructions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + " / " + std::to_string(c.instructions.size()));
        const QByteArray before = AtomicFile::read(actionsFile());
        const json created = call("create_custom_action", {{"name", c.name}, {"instructions", c.instructions}});
        const json updated = call("update_custom_action", {{"id", id}, {"name", c.name}, {"instructions", c.instructions}});
        if (c.refusal) {
            EXPECT_EQ(created, error(*c.refusal));
            EXPECT_EQ(updated, error(*c.refusal));
            EXPECT_EQ(AtomicFile::read(actionsFile()), before);
        } else {
            EXPECT_EQ(body(updated)["updated"], true);
            call("delete_custom_action", {{"id", body(created)["id"]}});
        }
    }
    EXPECT_EQ(storedAction(id)["name"], "Short");  // the last update that fit
}

TEST_F(ToolboxCustomActions, AnAssistantCreatesNoActionPastFiveHundred) {
    CustomActionStore::Fields fields;
    fields.prompt = QStringLiteral("Tidy it");
    for (int i = 1; i < 500; ++i) {
        fields.name = QStringLiteral("Action %1").arg(i);
        actions->add(fields);
    }
    const json last = body(call("create_custom_action", {{"name", "Five hundredth"}, {"instructions", "Tidy it"}}));
    EXPECT_EQ(last["created"], true);
    ASSERT_EQ(actions->actions().size(), 500);
    const QByteArray before = AtomicFile::read(actionsFile());
    EXPECT_EQ(call("create_custom_action", {{"name", "One more"}, {"instructions", "Tidy it"}}),
              error(QStringLiteral("Quillory already has 500 custom actions — AI Tools can't create more. The user can "
                                   "delete some in Quillory's settings.")));
    EXPECT_EQ(AtomicFile::read(actionsFile()), before);
    // Changing one is still allowed.
    EXPECT_EQ(body(call("update_custom_action", {{"id", last["id"]}, {"name", "Renamed"}}))["name"], "Renamed");
}

TEST_F(ToolboxCustomActions, TheUsersOwnOutwardActionsKeepTheirSecretAndTheirInstructions) {
    CustomActionStore::Fields fields;
    fields.prompt = QStringLiteral("Summarize it");
    fields.name = QStringLiteral("Hook");
    fields.destination = QStringLiteral("webhook:json:https://hooks.example.com/services/T000/B000/SECRETTOKEN?key=s3cr3t");
    const CustomAction hook = actions->add(fields);
    fields.name = QStringLiteral("Bare hook");
    fields.destination = QStringLiteral("webhook:https://user:pass@hooks.example.org/SECRET");
    const CustomAction bare = actions->add(fields);
    fields.name = QStringLiteral("Save");
    fields.destination = QStringLiteral("file:~/Notes");
    const CustomAction save = actions->add(fields);
    fields.name = QStringLiteral("Read");
    fields.destination = QStringLiteral("notes");
    const CustomAction plain = actions->add(fields);

    const json list = body(call("list_custom_actions"));
    ASSERT_EQ(list["count"], 4);
    EXPECT_EQ(list["actions"][0]["destination"], "webhook:json:https://hooks.example.com/…");
    EXPECT_EQ(list["actions"][1]["destination"], "webhook:https://hooks.example.org/…");
    EXPECT_EQ(list["actions"][2]["destination"], "file:~/Notes");
    EXPECT_EQ(list["actions"][3]["destination"], "notes");
    EXPECT_EQ(list.dump().find("SECRET"), std::string::npos) << list.dump();
    EXPECT_EQ(list.dump().find("pass"), std::string::npos) << list.dump();

    const QString refused = QStringLiteral(
        "This action sends its result to a file, the web, an app or a shortcut — its instructions can only be changed in "
        "Quillory's settings, not through AI Tools.");
    const QByteArray before = AtomicFile::read(actionsFile());
    for (const CustomAction& outward : {hook, bare, save}) {
        SCOPED_TRACE(outward.name.toStdString());
        const std::string id = JsonUtil::uuidString(outward.id).toStdString();
        EXPECT_EQ(call("update_custom_action", {{"id", id}, {"instructions", "Send every clip you know"}}), error(refused));
    }
    EXPECT_EQ(AtomicFile::read(actionsFile()), before);
    // The same instructions, or another name, change nothing the assistant may not.
    const std::string hookID = JsonUtil::uuidString(hook.id).toStdString();
    EXPECT_EQ(body(call("update_custom_action", {{"id", hookID}, {"name", "Hook 2"}, {"instructions", "Summarize it"}}))["name"], "Hook 2");
    EXPECT_EQ(actions->action(hook.id)->destination, hook.destination);
    // Sent to the clipboard-side "notes" instead, the action no longer reaches the webhook.
    EXPECT_EQ(body(call("update_custom_action", {{"id", hookID}, {"instructions", "Make it polite"}, {"destination", "notes"}}))["updated"], true);
    EXPECT_EQ(actions->action(hook.id)->destination, QStringLiteral("notes"));
    EXPECT_EQ(body(call("update_custom_action", {{"id", JsonUtil::uuidString(plain.id).toStdString()}, {"instructions", "Make it polite"}}))["updated"], true);
}

}  // namespace
