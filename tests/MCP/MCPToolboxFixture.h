#pragma once

// The toolbox behind the real server on loopback, over a fixture history on disk, a scripted
// clipboard, a custom-action file and a scripted builder: what the tool tests share.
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
#include "support/FixedRandomFill.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"
#include "support/TestPaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <deque>

namespace toolbox_test {

using nlohmann::json;

inline const QString kToken = QStringLiteral("tok_ABCdef0123456789-abcdefghijklmnopqrstuvw");

inline QByteArray pngOf(int width, int height) {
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
    // When set, every answer waits until the test starts it (a zero-interval single shot).
    std::shared_ptr<QTimer> gate;
    int waiting = 0;
};

inline QCoro::Task<std::optional<QString>> modelAnswer(ScriptedModel* model, QString instructions, QString prompt) {
    ++model->completions;
    if (const std::shared_ptr<QTimer> gate = model->gate) {
        ++model->waiting;
        co_await qCoro(gate.get(), &QTimer::timeout);
    }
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

inline QCoro::Task<std::optional<QString>> runnerAnswer(ScriptedRunner* runner, QString text, TextAction action,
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
        history = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Options{.baseURL = base(), .maxItems = 1000}, clock, defaults, searchCaches);
        actions = std::make_unique<CustomActionStore>(sequences, defaults, actionsFile());
        // The catalogue lists this store's actions, as the program's lists its own.
        catalogue = std::make_unique<ActionCatalogue>(*actions);
        fillHistory();
        toolbox = std::make_unique<MCPToolbox>(toolboxEnvironment(true));
        MCPServer::Environment serverEnv;
        serverEnv.keychain = &keychain;
        serverEnv.defaults = &defaults;
        serverEnv.clock = &clock;
        serverEnv.random = testing_support::fixedRandomFill(0x5a);
        serverEnv.tools = &currentToolbox;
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
    HistorySearchCaches searchCaches;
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
    // The server's handlers: whichever toolbox the test holds at the call (a case may replace it).
    struct CurrentToolbox final : MCPToolHandlers {
        explicit CurrentToolbox(Toolbox& fixture) : fixture(fixture) {}
        QCoro::Task<json> run(int toolIndex, json arguments) override {
            return fixture.toolbox->run(toolIndex, std::move(arguments));
        }
        Toolbox& fixture;
    } currentToolbox{*this};
    std::unique_ptr<MCPServer> server;
    QString longText;
    QByteArray scannedPNG;
    QUuid longID, richID, scannedID, plainImageID, lostImageID, pinnedID, newestID;
    QList<QUuid> fillerIDs;  // "filler 1" to "filler 20", oldest first
};

}  // namespace toolbox_test
