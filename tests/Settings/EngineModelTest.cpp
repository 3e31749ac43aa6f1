// The Engine tab over a scripted Ollama server and a scripted local model: the listing with its
// thinking marks, the model picker, failures and onboarding, out-of-order refreshes, the test
// translation, the local model's row and the pull command's copy.
#include "Settings/SettingsFixture.h"
#include "support/MissingCollaborator.h"

#include "Clipboard/ClipboardWriter.h"
#include "Settings/EngineSectionView.h"
#include "Settings/LocalModelSectionView.h"
#include "Settings/OllamaSectionView.h"
#include "Settings/EngineModel.h"
#include "Settings/LocalModelSource.h"
#include "support/FakeOllamaServer.h"
#include "support/FakePasteboard.h"
#include "support/WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using settings_test::SettingsFixture;
using State = MLXModelStore::State;
using Connection = EngineModel::ConnectionState;

namespace {

bool spinUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class EngineModelTest : public ::testing::Test, protected SettingsFixture {
protected:
    EngineModelTest() { defaults.set(QStringLiteral("ollamaHost"), server.baseAddress()); }

    SettingsModel::Environment env() {
        SettingsModel::Environment e = environment();
        e.localModel = &localModel;
        e.clock = &clock;
        e.uptime = [this] { return uptime; };
        e.pasteboard = &pasteboard;
        return e;
    }
    void refresh() { testing_support::waitFor(model().refresh()); }
    EngineModel& model() { return view.engine(); }

    static FakeOllamaServer::ChatScript reply(const QStringList& pieces) {
        FakeOllamaServer::ChatScript script;
        for (const QString& p : pieces) script.lines.push_back({FakeOllamaServer::contentLine(p), 0});
        script.lines.push_back({FakeOllamaServer::doneLine(), 0});
        return script;
    }

    FakeOllamaServer server;
    FakePasteboard pasteboard;
    double uptime = 100.0;
    SettingsModel view{{}, env()};
};

TEST_F(EngineModelTest, EveryCollaboratorHasToBeHandedInAndAMissingOneIsNamed) {
    using Env = EngineModel::Environment;
    testing_support::expectEachMissingOneIsNamed<Env>(
        {
            {"pasteboard", [](Env& e) { e.pasteboard = nullptr; }},
            {"clock", [](Env& e) { e.clock = nullptr; }},
            {"network access", [](Env& e) { e.network = nullptr; }},
            {"uptime", [](Env& e) { e.uptime = nullptr; }},
        },
        [this] { return Env{&localModel, &clock, [this] { return uptime; }, &pasteboard, &ollamaCache, &network}; },
        [this](Env env) { EngineModel built(view.table(), defaults, desktop, std::move(env)); });
}

TEST_F(EngineModelTest, ListingCountsModelsAndMarksThinkingOnes) {
    server.models = {"gemma3:4b"};
    server.capabilities = {{"gemma3:4b", {"completion"}}};
    EXPECT_EQ(model().statusText(), "—");
    refresh();
    EXPECT_EQ(model().connectionState(), Connection::connected);
    EXPECT_EQ(model().statusText(), "Connected — 1 model");
    EXPECT_TRUE(model().canRunTest());
    EXPECT_EQ(model().onboarding(), EngineModel::Onboarding::none);

    server.models = {"qwen3", "llama3.2"};
    server.capabilities = {{"qwen3", {"completion", "thinking"}}, {"llama3.2", {"completion"}}};
    refresh();
    EXPECT_EQ(model().statusText(), "Connected — 2 models");
    EXPECT_EQ(model().thinkingModels(), QSet<QString>{"qwen3"});
    QStringList labels;
    for (const auto& entry : model().modelEntries()) labels << entry.label;
    EXPECT_EQ(labels, (QStringList{"Automatic (first suitable)", "qwen3 — thinking model, slow", "llama3.2"}));
    EXPECT_TRUE(model().thinkingWarning().isEmpty()) << "the automatic choice never warns";

    model().setSelectedModel("qwen3");
    EXPECT_EQ(model().thinkingWarning(),
              "⚠️ qwen3 reasons at length before answering — transformations can take minutes. A non-thinking model is "
              "strongly recommended.");

    // A stored model the server no longer lists is offered first, unmarked and without the warning.
    model().setSelectedModel("gone:7b");
    EXPECT_EQ(model().pickerModels(), (QStringList{"gone:7b", "qwen3", "llama3.2"}));
    EXPECT_EQ(model().modelEntries().at(1).label, "gone:7b");
    EXPECT_TRUE(model().thinkingWarning().isEmpty());
}

TEST_F(EngineModelTest, NoModelsShowsThePullHintAndKeepsTheTestEnabled) {
    refresh();
    EXPECT_EQ(model().statusText(), "Connected — 0 models");
    EXPECT_EQ(model().onboarding(), EngineModel::Onboarding::noModels);
    EXPECT_TRUE(model().canRunTest());

    OllamaSectionView section(model());
    QStringList texts;
    for (const QLabel* label : section.onboarding()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("ollama pull gemma3:4b"));
    EXPECT_TRUE(section.runTestButton()->isEnabled());
}

TEST_F(EngineModelTest, AFailedListingEmptiesTheListsAndShowsTheOnboarding) {
    server.models = {"llama3.2"};
    server.capabilities = {{"llama3.2", {"completion", "thinking"}}};
    refresh();
    model().setSelectedModel("llama3.2");
    server.tagsStatus = 500;
    refresh();
    EXPECT_EQ(model().connectionState(), Connection::failed);
    EXPECT_EQ(model().statusText(), "Ollama returned an unexpected response");
    EXPECT_TRUE(model().models().isEmpty());
    EXPECT_TRUE(model().thinkingModels().isEmpty());
    EXPECT_EQ(model().pickerModels(), QStringList{"llama3.2"}) << "the stored model stays offered";
    EXPECT_EQ(model().onboarding(), EngineModel::Onboarding::notDetected);
    EXPECT_FALSE(model().canRunTest());

    OllamaSectionView section(model());
    EXPECT_EQ(section.status()->text(), "● Ollama returned an unexpected response");
    EXPECT_EQ(section.status()->palette().color(QPalette::WindowText), SectionText::color(SectionText::Tone::red));
    EXPECT_FALSE(section.runTestButton()->isEnabled());
    QStringList texts;
    for (const QLabel* label : section.onboarding()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("3.  Click Refresh above."));
}

TEST_F(EngineModelTest, OnlyTheLatestRefreshWritesWhenAnswersComeOutOfOrder) {
    server.tagsStall = true;
    auto first = model().refresh();
    ASSERT_TRUE(spinUntil([&] { return server.count("/api/tags") == 1; }));
    server.tagsStall = false;
    server.models = {"newer"};
    refresh();
    EXPECT_EQ(model().statusText(), "Connected — 1 model");
    // The first request gives up on its time-out: it must not overwrite the newer result.
    clock.advance(2);
    spinUntil([&] { return first.isReady(); }, 3000);
    EXPECT_EQ(model().statusText(), "Connected — 1 model");
    EXPECT_EQ(model().models(), QStringList{"newer"});
}

TEST_F(EngineModelTest, TheTestTranslationSendsTheFixedRequestAndTimesIt) {
    server.models = {"llama3.2"};
    server.capabilities = {{"llama3.2", {"completion"}}};
    server.chat = reply({"<think>The user wants French.</think>", "\n Bonjour, mon ami !\n"});
    server.onLineWritten = [this](int) { uptime = 102.34; };
    testing_support::waitFor(model().runTest());
    EXPECT_FALSE(model().testing());
    EXPECT_EQ(model().testResultText(), "✓ “Bonjour, mon ami !” (2.3s)");

    const auto& chat = server.requests().back();
    ASSERT_TRUE(chat.path.endsWith("/api/chat"));
    const nlohmann::json body = nlohmann::json::parse(chat.body.toStdString());
    EXPECT_FALSE(body.contains("options")) << "no temperature is sent";
    const std::string prompt = body["messages"][1]["content"].get<std::string>();
    EXPECT_EQ(prompt.size(), 64u);
    EXPECT_EQ(QString::fromStdString(prompt), EngineModel::testPrompt());
    EXPECT_EQ(QString::fromStdString(body["messages"][0]["content"].get<std::string>()),
              EngineModel::testInstructions());
}

TEST_F(EngineModelTest, TestRepliesThatAreEmptyLongOrFailed) {
    server.models = {"llama3.2"};
    server.capabilities = {{"llama3.2", {"completion"}}};
    struct Case {
        FakeOllamaServer::ChatScript script;
        QString shown;
    };
    // 60 characters, each an "e" with a combining accent: 50 whole characters are kept.
    QString accented;
    for (int i = 0; i < 60; ++i) accented += QStringLiteral("e\u0301");
    FakeOllamaServer::ChatScript failing;
    failing.status = 404;
    const QList<Case> cases = {
        {reply({"<think>only thinking</think>"}), "✗ model returned no output"},
        {reply({"  \n\t "}), "✗ model returned no output"},
        {reply({accented}), "✓ “" + accented.left(100) + "” (0.0s)"},
        {failing, "✗ Ollama returned HTTP 404"},
    };
    for (const Case& c : cases) {
        server.chat = c.script;
        testing_support::waitFor(model().runTest());
        EXPECT_EQ(model().testResultText(), c.shown);
        EXPECT_FALSE(model().testing());
    }
}

TEST_F(EngineModelTest, TheLocalModelRowFollowsTheStoreState) {
    struct Case {
        State state;
        QString status;
        QString button;
    };
    localModel.bytes = 2278969737;
    const QList<Case> cases = {
        {State::notDownloaded(), "Not downloaded", "Download Qwen 3 (4B, 4-bit) — 2.3 GB"},
        {State::downloading(42), "42%", "Cancel Download"},
        {State::failed("The connection was lost."), "The connection was lost.", "Try Again"},
        {State::ready(), "Ready — 2.3 GB on disk", "Remove Model"},
    };
    LocalModelSectionView section(model());
    for (const Case& c : cases) {
        localModel.current = c.state;
        Q_EMIT localModel.changed();
        EXPECT_EQ(model().localModelStatusText(), c.status);
        EXPECT_EQ(section.button()->text(), c.button);
    }
    section.button()->click();  // ready: remove
    localModel.current = State::failed("x");
    Q_EMIT localModel.changed();
    section.button()->click();  // failed: try again
    localModel.current = State::notDownloaded();
    Q_EMIT localModel.changed();
    section.button()->click();  // download
    EXPECT_EQ(localModel.calls, (QStringList{"remove", "download", "download"}));
}

TEST_F(EngineModelTest, CancelDownloadStopsOnlyARunningTask) {
    localModel.current = State::downloading(10);
    localModel.running = false;
    model().pressLocalModelButton();
    EXPECT_TRUE(localModel.calls.isEmpty());
    EXPECT_EQ(model().localModelStatusText(), "10%") << "without a task nothing changes";

    localModel.running = true;
    model().pressLocalModelButton();
    EXPECT_EQ(localModel.calls, QStringList{"cancel"});
    EXPECT_EQ(model().localModelStatusText(), "Not downloaded");
}

TEST_F(EngineModelTest, EnginesSayWhetherTheyCanRunHere) {
    localModel.reason = QStringLiteral("the local model runtime isn’t part of this build");
    const auto choices = model().engineChoices();
    ASSERT_EQ(choices.size(), 2) << "no system on-device engine is offered here";
    EXPECT_EQ(choices[0].label, "Local model (built-in)");
    EXPECT_EQ(choices[0].value, "mlx");
    EXPECT_EQ(choices[0].note, "The local model runtime isn’t part of this build.");
    EXPECT_EQ(choices[1].label, "Ollama (local server)");
    EXPECT_TRUE(choices[1].note.isEmpty());
    EXPECT_EQ(model().preferredEngine(), "ollama");
    EngineSectionView section(model());
    EXPECT_TRUE(section.choices()->button(1)->isChecked());
    section.choices()->button(0)->click();
    EXPECT_EQ(defaults.string("preferredEngine"), "mlx");
}

// The stored value reads as the engine the chain answers with; it is never rewritten by reading.
TEST_F(EngineModelTest, AStoredEngineThatCannotRunHereReadsAsTheOneThatAnswers) {
    using State = MLXModelStore::State;
    struct Case {
        std::optional<QString> stored;
        bool localModelReady;
        QString shown;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false, "ollama"},         {std::nullopt, true, "mlx"},
        {QStringLiteral("apple"), false, "ollama"}, {QStringLiteral("apple"), true, "mlx"},
        {QStringLiteral("mlx"), false, "mlx"},      {QStringLiteral("ollama"), true, "ollama"},
        {QStringLiteral("Ollama"), false, "ollama"}, {QStringLiteral("gpt"), true, "mlx"},
    };
    for (const Case& c : cases) {
        defaults.remove(QStringLiteral("preferredEngine"));
        if (c.stored) defaults.set(QStringLiteral("preferredEngine"), *c.stored);
        localModel.current = c.localModelReady ? State::ready() : State::notDownloaded();
        const QVariant before = defaults.value(QStringLiteral("preferredEngine"));
        EXPECT_EQ(model().preferredEngine(), c.shown) << c.stored.value_or("<none>").toStdString() << " ready=" << c.localModelReady;
        EngineSectionView section(model());
        QAbstractButton* checked = section.choices()->checkedButton();
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->property("value").toString(), c.shown);
        EXPECT_EQ(defaults.value(QStringLiteral("preferredEngine")), before);
    }
}

TEST_F(EngineModelTest, AHostOffThisMachineGetsANote) {
    const QList<QPair<QString, QString>> cases = {
        {"http://127.0.0.1:11434", ""},
        {"http://localhost:11434", ""},
        {"http://[::1]:11434", ""},
        {"", ""},
        {"http://192.168.1.20:11434", "Text you run through Ollama is sent to 192.168.1.20 over an unencrypted connection."},
        {"https://gpu.example.org", "Text you run through Ollama is sent to gpu.example.org."},
    };
    for (const auto& [host, note] : cases) {
        model().setHost(host);
        EXPECT_EQ(defaults.string("ollamaHost"), host);
        EXPECT_EQ(model().hostNote(), note) << host.toStdString();
    }
}

TEST_F(EngineModelTest, CopyingThePullCommandIsTheProgramsOwnWrite) {
    EXPECT_TRUE(model().copyPullCommand());
    ASSERT_EQ(pasteboard.writes.size(), 1);
    QStringList types;
    for (const PasteboardItem& item : pasteboard.writes[0]) types << item.type;
    EXPECT_TRUE(types.contains(ClipboardWriter::generatedMarker)) << "the watcher must not record it";
    EXPECT_EQ(pasteboard.contents.value(PasteboardType::string), "ollama pull gemma3:4b");
}

}  // namespace
