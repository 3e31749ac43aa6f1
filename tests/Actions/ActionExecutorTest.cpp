#include "Actions/ActionExecutor.h"
#include "Actions/RetrySplit.h"
#include "Actions/ActionRegistry.h"
#include "Actions/ActionUsage.h"
#include "Actions/LeadEngineDemotion.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Actions/ScriptRunner.h"
#include "Platform/LinuxAppleScriptRunner.h"
#include "Platform/LinuxShortcutRunner.h"
#include "Platform/Logger.h"
#include "Platform/SystemClock.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"
#include "Services/ServicesProvider.h"
#include "support/FakePasteSynthesizer.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "support/FixedActionContextSource.h"
#include "support/ManualClock.h"
#include "support/MissingCollaborator.h"
#include "support/TestPaths.h"
#include "support/RecordingExecutorPopup.h"
#include "support/ScriptedEngine.h"
#include "support/EventLoopUtil.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <QTcpServer>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Reply = ScriptedEngine::Reply;

TextAction builtIn(const char* id) {
    for (const TextAction& a : ActionRegistry::defaults())
        if (a.id == QLatin1String(id)) return a;
    ADD_FAILURE() << "no built-in " << id;
    return {};
}

TextAction promptAction(QString id = QStringLiteral("custom-test")) {
    TextAction a;
    a.id = std::move(id);
    a.title = QStringLiteral("Polish");
    a.promptTemplate = QStringLiteral("Polish this:\n{{text}}");
    return a;
}

std::exception_ptr providerError(const char* message) {
    return std::make_exception_ptr(ProviderError(QString::fromUtf8(message)));
}

class ActionExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Options{.baseURL = dir.path(), .maxItems = 1000}, clock, defaults, searchCaches);
        buildExecutor();
    }
    // A new executor; a context-using action is given `contexts.context`.
    void buildExecutor() {
        executor = std::make_unique<ActionExecutor>([this] { return engines; }, pasteboard, *store,
                                                    Destination::Desktop{workspace, scripts, shortcuts, network,
                                                                         QDir::homePath(), NewFile::hardLink},
                                                    scriptRunner, clock, defaults, contexts, paste);
        QObject::connect(executor.get(), &ActionExecutor::resultDelivered,
                         [this](const QString& r, const QString& t) { published.append(r + "|" + t); });
    }
    void TearDown() override {
        executor.reset();
    }

    CopyEvent copy(const QString& text) {
        pasteboard.copyText(text);
        CopyEvent e;
        e.text = text;
        e.changeCount = pasteboard.changeCount();
        e.timestamp = clock.now();
        return e;
    }
    void start(const TextAction& action, const QString& text, bool autoPaste = false,
               std::optional<QString> language = std::nullopt) {
        ActionInvocation inv;
        inv.action = action;
        inv.language = language;
        executor->run(inv, copy(text), popup, autoPaste);
    }
    void finish() { testing_support::waitFor(executor->waitForCurrentRun()); }
    void runToEnd(const TextAction& action, const QString& text, bool autoPaste = false) {
        start(action, text, autoPaste);
        finish();
    }
    std::optional<QString> clipboardText() { return pasteboard.string(PasteboardType::string); }
    bool clipboardMarked() {
        const auto types = pasteboard.types();
        return types && types->contains(ClipboardWriter::generatedMarker);
    }
    QString lastRun() { return defaults.string(QStringLiteral("lastRun")).value_or(QString()); }
    std::shared_ptr<ScriptedEngine> add(std::shared_ptr<ScriptedEngine> e) {
        engines.push_back(e);
        return e;
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    LinuxAppleScriptRunner scripts;
    LinuxShortcutRunner shortcuts;
    QNetworkAccessManager network;
    ManualClock clock;
    // Script actions run in the real helper, whose time limit is real time.
    SystemClock scriptClock;
    ScriptRunner scriptRunner{testing_support::scriptHelperProgram(), scriptClock};
    std::unique_ptr<ClipboardHistoryStore> store;
    EngineList engines;
    FixedActionContextSource contexts;
    FakePasteSynthesizer paste;
    std::unique_ptr<ActionExecutor> executor;
    std::shared_ptr<RecordingExecutorPopup> popup = std::make_shared<RecordingExecutorPopup>();
    QStringList published;
};

// ---------------------------------------------------------------------------------------------

TEST_F(ActionExecutorTest, TheHomeFolderAndTheHardLinkCallHaveToBeHandedInAndAMissingOneIsNamed) {
    using Desktop = Destination::Desktop;
    testing_support::expectEachMissingOneIsNamed<Desktop>(
        {{"home folder", [](Desktop& d) { d.homeFolder.clear(); }},
         {"hard-link call", [](Desktop& d) { d.link = nullptr; }}},
        [this] { return Desktop{workspace, scripts, shortcuts, network, QDir::homePath(), NewFile::hardLink}; },
        [this](Desktop desktop) {
            ActionExecutor built([this] { return engines; }, pasteboard, *store, desktop, scriptRunner, clock, defaults,
                                 contexts, paste);
        });
}

TEST_F(ActionExecutorTest, DeliversAnEngineResultEverywhere) {
    auto engine = add(ScriptedEngine::answering("ollama", {"The cat sat."}));
    runToEnd(builtIn("fix"), "teh cat sat", /*autoPaste=*/true);

    EXPECT_EQ(clipboardText(), QStringLiteral("The cat sat."));
    EXPECT_TRUE(clipboardMarked());
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().sourceApp, builtIn("fix").title);
    EXPECT_EQ(published, QStringList{"The cat sat.|" + builtIn("fix").title});
    ASSERT_TRUE(executor->lastTransformation());
    EXPECT_EQ(executor->lastTransformation()->original, QStringLiteral("teh cat sat"));
    EXPECT_EQ(paste.pastes, 1);
    EXPECT_EQ(ActionUsage::count(QStringLiteral("fix"), defaults), 1);
    EXPECT_TRUE(lastRun().endsWith(builtIn("fix").title + " via ollama (11 chars in \u2192 12 out)")) << lastRun().toStdString();

    ASSERT_TRUE(popup->done());
    EXPECT_EQ(popup->done()->engine, QStringLiteral("ollama"));
    EXPECT_TRUE(popup->done()->pasted);
    EXPECT_EQ(popup->done()->resultText, QStringLiteral("The cat sat."));
    EXPECT_FALSE(popup->done()->restoreText);
    EXPECT_FALSE(popup->resultExpanded);
    EXPECT_EQ(popup->refits, 1);
    EXPECT_EQ(popup->timeouts.last(), 5);
    // Running with no engine first, then with the engine's name.
    ASSERT_GE(popup->phases.size(), 2);
    EXPECT_EQ(popup->phases[0], PopupPhase(PopupPhase::Running{builtIn("fix").title, "", ""}));
    EXPECT_EQ(popup->phases[1], PopupPhase(PopupPhase::Running{builtIn("fix").title, "ollama", ""}));

    ASSERT_EQ(engine->requests().size(), 1);
    EXPECT_FALSE(engine->requests()[0].temperature);
    EXPECT_TRUE(engine->requests()[0].prompt.contains("teh cat sat"));
}

TEST_F(ActionExecutorTest, PasteNotPostedIsNotShownAsPasted) {
    paste.posts = false;
    add(ScriptedEngine::answering("ollama", {"The cat sat."}));
    runToEnd(builtIn("fix"), "teh cat sat", true);
    EXPECT_EQ(paste.pastes, 1);
    ASSERT_TRUE(popup->done());
    EXPECT_FALSE(popup->done()->pasted);
}

TEST_F(ActionExecutorTest, PlainActionGetsOneAttemptAndTheDefaultInstructions) {
    auto engine = add(ScriptedEngine::answering("ollama", {"anything at all"}));
    TextAction a = promptAction();
    a.promptTemplate = "Into {{language}}: {{text}}";
    start(a, "some text");
    finish();
    ASSERT_EQ(engine->requests().size(), 1);
    EXPECT_EQ(engine->requests()[0].instructions, ActionExecutor::kDefaultInstructions);
    EXPECT_EQ(engine->requests()[0].prompt, QStringLiteral("Into {{language}}: some text"));

    start(a, "more text", false, QStringLiteral("German"));
    finish();
    EXPECT_EQ(engine->requests().last().prompt, QStringLiteral("Into German: more text"));
}

TEST_F(ActionExecutorTest, RejectedFirstAttemptGetsASecondAtHigherTemperatureWithTheSamePrompt) {
    const QString input = QStringLiteral("This sentence is long enough to check.");  // > 25 characters
    auto engine = add(ScriptedEngine::answering("ollama", {"THIS SENTENCE IS LONG ENOUGH TO CHECK.", "A new sentence."}));
    TextAction a = promptAction();
    a.outputMustDiffer = true;
    runToEnd(a, input);

    ASSERT_EQ(engine->requests().size(), 2);
    EXPECT_FALSE(engine->requests()[0].temperature);
    EXPECT_EQ(engine->requests()[1].temperature, 0.9);
    EXPECT_EQ(engine->requests()[0].prompt, engine->requests()[1].prompt);
    EXPECT_EQ(clipboardText(), QStringLiteral("A new sentence."));
    // After the rejection the popup went back to an empty running phase for 120 s.
    bool reset = false;
    for (int i = 1; i < popup->phases.size(); ++i)
        if (popup->phases[i] == PopupPhase(PopupPhase::Running{a.title, "ollama", ""}) && !popup->phases[i - 1].as<PopupPhase::Running>()->partial.isEmpty())
            reset = true;
    EXPECT_TRUE(reset);
}

struct CheckCase {
    const char* name;
    QString input;
    QStringList replies;
    std::optional<double> minRatio, maxRatio;
    bool mustDiffer;
    int expectedRequests;
    QString reason;  // empty: delivered
};

class OutputChecks : public ActionExecutorTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(OutputChecks, DecideInTheirOrder) {
    const CheckCase& c = GetParam();
    auto engine = add(ScriptedEngine::answering("ollama", c.replies));
    TextAction a = promptAction();
    a.minOutputRatio = c.minRatio;
    a.maxOutputRatio = c.maxRatio;
    a.outputMustDiffer = c.mustDiffer;
    runToEnd(a, c.input);
    EXPECT_EQ(engine->requests().size(), c.expectedRequests);
    if (c.reason.isEmpty()) {
        EXPECT_EQ(clipboardText(), c.replies.last());
        EXPECT_FALSE(executor->lastFailure());
    } else {
        EXPECT_EQ(clipboardText(), c.input);
        EXPECT_EQ(executor->lastFailure(), a.title + " \u2014 ollama " + c.reason);
        EXPECT_EQ(popup->failedMessage(), "ollama " + c.reason);
    }
}

const QString k100 = QString(100, QLatin1Char('a'));  // no split point: no split retry
const QString k26 = QStringLiteral("Cafe au lait for everyone");  // 25 characters
INSTANTIATE_TEST_SUITE_P(
    Table, OutputChecks,
    ::testing::Values(
        CheckCase{"empty", "text", {""}, 0.5, std::nullopt, false, 1, "returned no output"},
        CheckCase{"refusal", "text", {"I'm sorry, but I can't help with that."}, 0.5, std::nullopt, false, 1,
                  "declined this request"},
        CheckCase{"min70passes", k100, {QString(70, 'b')}, 0.7, std::nullopt, false, 1, ""},
        CheckCase{"min69drops", k100, {QString(69, 'b')}, 0.7, std::nullopt, false, 2, "dropped part of the text"},
        CheckCase{"max160passes", k100, {QString(160, 'b')}, std::nullopt, 1.6, false, 1, ""},
        CheckCase{"max161dups", k100, {QString(161, 'b')}, std::nullopt, 1.6, false, 2, "duplicated part of the text"},
        CheckCase{"minAboveOneLonger", k100, {QString(110, 'b')}, 1.2, std::nullopt, false, 2,
                  "duplicated part of the text"},
        CheckCase{"unchanged26", k26 + "s", {"CAFÉ AU LAIT FOR EVERYONEs"}, std::nullopt, std::nullopt, true, 2,
                  "returned the text unchanged"},
        CheckCase{"unchanged25delivered", k26, {"CAFÉ AU LAIT FOR EVERYONE"}, std::nullopt, std::nullopt, true, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActionExecutorTest, FallsThroughEnginesAndComposesOneMessageWhenNoneDelivers) {
    add(ScriptedEngine::unavailable("apple", "not supported on this device"));
    auto broken = add(std::make_shared<ScriptedEngine>("ollama", QList<Reply>{{{"par"}, providerError("connection refused"), false}}));
    auto good = add(ScriptedEngine::answering("mlx", {"Fixed."}));
    runToEnd(builtIn("fix"), "fixd");
    EXPECT_EQ(clipboardText(), QStringLiteral("Fixed."));
    EXPECT_EQ(broken->requests().size(), 1);  // a stream error gets no second attempt

    engines.pop_back();
    runToEnd(builtIn("fix"), "fixd again");
    const QString message = QStringLiteral("ollama: connection refused (not supported on this device)");
    EXPECT_EQ(popup->failedMessage(), message);
    EXPECT_EQ(executor->lastFailure(), builtIn("fix").title + QStringLiteral(" \u2014 ") + message);
    EXPECT_TRUE(lastRun().contains("FAILED " + builtIn("fix").title));
}

TEST_F(ActionExecutorTest, NoEnginesOrAllUnavailable) {
    runToEnd(builtIn("fix"), "abc");
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("no AI engine is available"));
    add(ScriptedEngine::unavailable("apple", "off"));
    add(ScriptedEngine::unavailable("ollama", "not running"));
    runToEnd(builtIn("fix"), "abc");
    EXPECT_EQ(popup->failedMessage(),
              QStringLiteral("No AI engine is available \u2014 apple: off; ollama: not running. Install Ollama and run "
                             "`ollama pull gemma3:4b`, or download the local model in Settings \u2192 Engine."));
}

TEST_F(ActionExecutorTest, PinnedEngineRunsAlone) {
    auto a1 = add(ScriptedEngine::answering("apple", {"from apple"}));
    auto o = add(ScriptedEngine::answering("ollama", {""}));
    TextAction a = promptAction();
    a.pinnedEngine = "ollama";
    runToEnd(a, "text");
    EXPECT_EQ(a1->requests().size(), 0);
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("ollama returned no output"));
}

TEST_F(ActionExecutorTest, StreamingThrottlesHidesReasoningAndUnwrapsFences) {
    add(ScriptedEngine::answering("ollama", {}));
    engines.clear();
    auto engine = add(std::make_shared<ScriptedEngine>(
        "ollama", QList<Reply>{{{"<think>hm", "<think>hm</think>```\nRe", "<think>hm</think>```\nResult\n```"}, nullptr, false}}));
    runToEnd(promptAction(), "input");
    // The clock stands still: the first element is shown, the rest only in the final update.
    const QStringList partials = popup->partials();
    ASSERT_EQ(partials.size(), 1);
    EXPECT_EQ(partials[0], QStringLiteral("Result"));
    ASSERT_TRUE(popup->done());
    EXPECT_EQ(popup->done()->resultText, QStringLiteral("Result"));
    // The first phase update carried nothing visible (reasoning only).
    bool sawEmptyStreamUpdate = false;
    for (const QString& c : popup->calls) sawEmptyStreamUpdate |= c == "setPhase";
    EXPECT_TRUE(sawEmptyStreamUpdate);
}

TEST_F(ActionExecutorTest, TheLastStreamingUpdateIsTheReplyUntrimmed) {
    add(ScriptedEngine::answering("ollama", {}));
    engines.clear();
    add(std::make_shared<ScriptedEngine>("ollama", QList<Reply>{{{"  Bon", "  Bonjour le monde\n\n"}, nullptr, false}}));
    runToEnd(promptAction(), "Hello world");
    const QStringList partials = popup->partials();
    ASSERT_FALSE(partials.isEmpty());
    // Reasoning hidden and fence unwrapped (which drops the white space before the text), not trimmed.
    EXPECT_EQ(partials.last(), QStringLiteral("Bonjour le monde\n\n"));
    ASSERT_TRUE(popup->done());
    EXPECT_EQ(popup->done()->resultText, QStringLiteral("Bonjour le monde"));
}

TEST_F(ActionExecutorTest, StreamingNeverBringsTheRunningPhaseBack) {
    auto engine = add(std::make_shared<ScriptedEngine>("ollama", QList<Reply>{{{"a", "ab"}, nullptr, true}}));
    start(promptAction(), "input");
    ASSERT_TRUE(testing_support::spinUntil([&] { return engine->isHolding(); }));
    popup->current = PopupPhase::Failed{"notice"};
    clock.advance(1);
    engine->release();
    finish();
    for (const PopupPhase& p : popup->phases)
        if (const auto* r = p.as<PopupPhase::Running>()) EXPECT_NE(r->partial, QStringLiteral("ab"));
}

TEST_F(ActionExecutorTest, SplitForRetryTable) {
    EXPECT_FALSE(RetrySplit::nearMiddle(QString(79, 'a') .replace(39, 1, ".")));
    const QString eighty = QString(40, 'a') + "." + QString(39, 'b');
    auto s = RetrySplit::nearMiddle(eighty);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, QString(40, 'a') + ".");
    EXPECT_EQ(s->second, QString(39, 'b'));
    EXPECT_EQ(s->separator, " ");
    // A sentence end within the window wins over a space right at the middle.
    const QString mixed = QString(30, 'a') + "." + QString(9, 'b') + " " + QString(39, 'c');
    s = RetrySplit::nearMiddle(mixed);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, QString(30, 'a') + ".");
    // Line feeds keep the line structure; spaces are the second choice.
    s = RetrySplit::nearMiddle(QString(40, 'a') + "\n" + QString(39, 'b'));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->separator, "\n");
    s = RetrySplit::nearMiddle(QString(40, 'a') + " " + QString(39, 'b'));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->separator, " ");
    EXPECT_FALSE(RetrySplit::nearMiddle(QString(120, 'x')));
    // Equal distance: the one before the middle wins (n = 81, m = 40).
    QString even = QString(81, 'z');
    even[38] = '.';
    even[42] = '!';
    s = RetrySplit::nearMiddle(even);
    ASSERT_TRUE(s);
    EXPECT_EQ(TextUtil::characterCount(s->first), 39);
}

TEST_F(ActionExecutorTest, SplitRetryJoinsTwoPartsAndShowsThePrefixWhileStreaming) {
    const QString input = QString(40, 'a') + ". " + QString(40, 'b') + ".";
    auto engine = add(ScriptedEngine::answering("ollama", {"short", "short", QString(41, 'A'), QString(41, 'B')}));
    TextAction a = promptAction();
    a.minOutputRatio = 0.7;
    runToEnd(a, input);
    ASSERT_EQ(engine->requests().size(), 4);
    EXPECT_TRUE(engine->requests()[2].prompt.endsWith(QString(40, 'a') + "."));
    EXPECT_FALSE(engine->requests()[2].temperature);
    EXPECT_EQ(clipboardText(), QString(41, 'A') + " " + QString(41, 'B'));
    EXPECT_TRUE(popup->partials().contains(QString(41, 'A') + " " + QString(41, 'B')));
}

TEST_F(ActionExecutorTest, SplitRetryFailureKeepsTheLastRejectionReason) {
    const QString input = QString(40, 'a') + ". " + QString(40, 'b') + ".";
    add(std::make_shared<ScriptedEngine>("ollama", QList<Reply>{{{"short"}, nullptr, false},
                                                               {{"short"}, nullptr, false},
                                                               {{QString(41, 'A')}, nullptr, false},
                                                               {{}, providerError("boom"), false}}));
    TextAction a = promptAction();
    a.minOutputRatio = 0.7;
    runToEnd(a, input);
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("ollama dropped part of the text"));
}

TEST_F(ActionExecutorTest, DuplicatedInputTransformsOneCopy) {
    const QString para = QStringLiteral("The same paragraph, copied twice by accident here.");
    auto engine = add(ScriptedEngine::answering("ollama", {"Fixed paragraph."}));
    runToEnd(promptAction(), para + "\n\n" + para);
    ASSERT_EQ(engine->requests().size(), 1);
    EXPECT_EQ(engine->requests()[0].prompt, "Polish this:\n" + para);
    EXPECT_EQ(clipboardText(), QStringLiteral("Fixed paragraph.\nFixed paragraph."));

    engine = std::make_shared<ScriptedEngine>("ollama", QList<Reply>{{{"I'm sorry, but I can't help with that."}, nullptr, false}});
    engines = {engine};
    runToEnd(promptAction(), para + "\n\n" + para);
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("ollama produced unusable output"));
}

TEST_F(ActionExecutorTest, CancellationMidStreamWritesNothing) {
    auto engine = add(std::make_shared<ScriptedEngine>("ollama", QList<Reply>{{{"Par", "Partial result"}, nullptr, true}}));
    start(builtIn("fix"), "teh cat");
    ASSERT_TRUE(testing_support::spinUntil([&] { return engine->isHolding(); }));
    const PopupPhase before = popup->current;
    executor->cancel();
    EXPECT_FALSE(executor->isRunning());
    engine->release();
    testing_support::spinUntil([&] { return !engine->isHolding(); });
    testing_support::drainEvents();
    EXPECT_EQ(clipboardText(), QStringLiteral("teh cat"));
    EXPECT_TRUE(pasteboard.writes.isEmpty());
    EXPECT_FALSE(executor->lastFailure());
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(popup->current, before);
}

TEST_F(ActionExecutorTest, ANewRunCancelsThePreviousOne) {
    auto slow = std::make_shared<ScriptedEngine>("ollama", QList<Reply>{{{"first", "first result"}, nullptr, true},
                                                                       {{"second result"}, nullptr, false}});
    add(slow);
    start(builtIn("fix"), "one");
    ASSERT_TRUE(testing_support::spinUntil([&] { return slow->isHolding(); }));
    start(builtIn("fix"), "two");
    finish();
    slow->release();
    testing_support::spinUntil([&] { return !slow->isHolding(); });
    testing_support::drainEvents();
    EXPECT_EQ(clipboardText(), QStringLiteral("second result"));
    EXPECT_EQ(pasteboard.writes.size(), 1);
    EXPECT_EQ(ActionUsage::count("fix", defaults), 2);
}

TEST_F(ActionExecutorTest, CancellationDuringAScriptDropsItsOutcome) {
    TextAction a = promptAction();
    a.script = "function transform(input) { return input.toUpperCase(); }";
    const int ended = scriptRunner.endedExchanges();
    start(a, "abc");
    executor->cancel();
    // The script's worker answers meanwhile: the run has its answer and has dealt with it.
    ASSERT_TRUE(testing_support::spinUntil([&] { return scriptRunner.endedExchanges() > ended; }, 10000));
    testing_support::drainEvents();
    EXPECT_EQ(clipboardText(), QStringLiteral("abc"));
    EXPECT_TRUE(pasteboard.writes.isEmpty());
}

TEST_F(ActionExecutorTest, ClipboardChangedDuringGenerationDiscardsTheResult) {
    auto engine = add(std::make_shared<ScriptedEngine>("ollama", QList<Reply>{{{"x", "The cat sat."}, nullptr, true}}));
    start(builtIn("fix"), "teh cat sat");
    ASSERT_TRUE(testing_support::spinUntil([&] { return engine->isHolding(); }));
    pasteboard.copyText("something else");
    engine->release();
    finish();
    EXPECT_EQ(clipboardText(), QStringLiteral("something else"));
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("Clipboard changed during generation \u2014 result discarded"));
    EXPECT_FALSE(executor->lastTransformation());
}

TEST_F(ActionExecutorTest, UnchangedResultWritesNothingButStillPastes) {
    add(ScriptedEngine::answering("ollama", {"All good."}));
    runToEnd(builtIn("fix"), "  All good.\n", true);
    EXPECT_TRUE(pasteboard.writes.isEmpty());
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(executor->lastTransformation());
    EXPECT_EQ(paste.pastes, 1);
    EXPECT_EQ(popup->current, PopupPhase(PopupPhase::Unchanged{"ollama"}));
    EXPECT_EQ(popup->timeouts.last(), 1.4);
    EXPECT_TRUE(lastRun().endsWith("via ollama (12 chars, unchanged)")) << lastRun().toStdString();

    // Letter case counts as a change.
    engines = {ScriptedEngine::answering("ollama", {"ALL GOOD."})};
    runToEnd(builtIn("fix"), "All good.");
    EXPECT_EQ(clipboardText(), QStringLiteral("ALL GOOD."));
}

TEST_F(ActionExecutorTest, ResultLinkAndFolderDestination) {
    add(ScriptedEngine::answering("ollama", {"\nhttps://example.com/a/b\n", "https://a.com https://b.com"}));
    runToEnd(promptAction(), "link please");
    ASSERT_TRUE(popup->done());
    EXPECT_EQ(popup->done()->resultURL, QUrl("https://example.com/a/b"));
    runToEnd(promptAction(), "two links");
    ASSERT_TRUE(popup->done());
    EXPECT_FALSE(popup->done()->resultURL);

    QTemporaryDir out(QDir::homePath() + "/quillory-executor-test-XXXXXX");  // appends stay inside home
    engines = {ScriptedEngine::answering("ollama", {"Saved text"})};
    TextAction a = promptAction();
    a.destination = "file-append:" + out.filePath("notes.txt");
    ActionInvocation inv;
    inv.action = a;
    inv.autoTriggered = true;
    executor->run(inv, copy("source"), popup, false);
    finish();
    ASSERT_TRUE(popup->done()) << popup->failedMessage().value_or("-").toStdString();
    EXPECT_EQ(popup->done()->deliveredTo, QStringLiteral("notes.txt"));
    EXPECT_EQ(popup->done()->restoreText, QStringLiteral("source"));
    QFile f(out.filePath("notes.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("Saved text"));
}

TEST_F(ActionExecutorTest, FailingDestinationKeepsTheResultOnTheClipboard) {
    add(ScriptedEngine::answering("ollama", {"For the notes"}));
    TextAction a = promptAction();
    a.destination = "notes";
    runToEnd(a, "source");
    EXPECT_EQ(clipboardText(), QStringLiteral("For the notes"));
    ASSERT_TRUE(popup->failedMessage());
    EXPECT_TRUE(popup->failedMessage()->startsWith("result copied, but sending to Notes failed: "));
}

TEST_F(ActionExecutorTest, PlainTextRewriteDropsRichFlavors) {
    pasteboard.copy({{PasteboardType::string, "Bold words"}, {PasteboardType::html, "<b>Bold words</b>"}});
    CopyEvent e;
    e.text = "Bold words";
    e.changeCount = pasteboard.changeCount();
    ActionInvocation inv;
    inv.action = builtIn("plain-text");
    executor->run(inv, e, popup, false);
    finish();
    EXPECT_EQ(*pasteboard.types(), (QStringList{PasteboardType::string, ClipboardWriter::generatedMarker}));
    ASSERT_TRUE(popup->done());
    EXPECT_EQ(popup->done()->label, QStringLiteral("Copied as plain text"));
    EXPECT_EQ(popup->done()->engine, QStringLiteral("Quillory"));
    EXPECT_FALSE(popup->done()->resultText);
    EXPECT_EQ(popup->timeouts.last(), 1.4);
    EXPECT_TRUE(lastRun().endsWith(inv.displayTitle() + " (10 chars)"));
    EXPECT_TRUE(store->items().isEmpty());

    runToEnd(builtIn("plain-text"), "again", true);
    EXPECT_EQ(popup->done()->label, QStringLiteral("Pasted as plain text"));
    EXPECT_EQ(paste.pastes, 1);

    e.changeCount = pasteboard.changeCount() - 1;
    executor->run(inv, e, popup, false);
    finish();
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("Clipboard changed \u2014 nothing written"));
}

TEST_F(ActionExecutorTest, CleanLinkAsksNoEngine) {
    auto engine = add(ScriptedEngine::answering("ollama", {"never"}));
    runToEnd(builtIn("clean-link"), "https://shop.example/item?id=7&utm_source=news");
    EXPECT_EQ(engine->state().availabilityCalls, 0);
    EXPECT_EQ(clipboardText(), QStringLiteral("https://shop.example/item?id=7"));
    ASSERT_TRUE(popup->done());
    EXPECT_EQ(popup->done()->engine, QStringLiteral("Quillory"));
}

TEST_F(ActionExecutorTest, ContextBlockGoesInFrontOfThePrompt) {
    auto engine = add(ScriptedEngine::answering("ollama", {"ok then"}));
    contexts.context.frontmostApp = "Mail";
    TextAction a = promptAction();
    a.usesContext = true;
    runToEnd(a, "hello");
    const QString prompt = engine->requests().last().prompt;
    EXPECT_FALSE(prompt.startsWith("Polish"));
    EXPECT_TRUE(prompt.endsWith("\n\nPolish this:\nhello"));
    EXPECT_TRUE(prompt.contains("Mail"));
}

// ---------------------------------------------------------------------------------------------
// Scripts

TEST_F(ActionExecutorTest, ScriptRuns) {
    TextAction a = promptAction();
    a.title = "Upper";
    a.script = "function transform(input) { return '  ' + input.toUpperCase() + '\\n'; }";
    runToEnd(a, "word");
    EXPECT_EQ(clipboardText(), QStringLiteral("WORD"));
    EXPECT_EQ(popup->done()->engine, QStringLiteral("Script"));
    EXPECT_EQ(popup->phases.first(), PopupPhase(PopupPhase::Running{"Upper", "Script", ""}));

    a.script = "function transform(input) { return '\\n\\n'; }";
    const QString stamp = lastRun();
    runToEnd(a, "word");
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("Upper: no result for this text"));
    EXPECT_FALSE(executor->lastFailure());
    EXPECT_EQ(lastRun(), stamp);

    a.script = "function transform(input) { throw new Error('bad input'); }";
    runToEnd(a, "word");
    ASSERT_TRUE(popup->failedMessage());
    EXPECT_TRUE(popup->failedMessage()->contains("bad input"));
    EXPECT_EQ(executor->lastFailure(), "Upper \u2014 " + *popup->failedMessage());
}

// Script and engine error texts can quote the copied text: the user sees them in the popup, but
// the log and the last-run record keep them private (a script error keeps its error name).
TEST_F(ActionExecutorTest, ErrorTextsThatQuoteTheCopyStayOutOfTheLogAndTheLastRun) {
    const QString secret = QStringLiteral("copied-secret-4711");
    const auto leaked = [&] {
        for (const QString& line : Logger::sessionLines())
            if (line.contains(secret)) return true;
        return lastRun().contains(secret);
    };
    TextAction a = promptAction();
    a.title = "Call";
    a.script = "function transform(input) { return input.nope(); }";
    runToEnd(a, secret);
    ASSERT_TRUE(popup->failedMessage());
    EXPECT_TRUE(popup->failedMessage()->contains(secret));  // the user's own text, shown to the user
    EXPECT_FALSE(leaked());
    EXPECT_TRUE(lastRun().endsWith("FAILED Call \u2014 TypeError: <private>")) << lastRun().toStdString();

    const QString quoted = QStringLiteral("cannot process ") + secret;
    engines = {std::make_shared<ScriptedEngine>(
        "ollama", QList<Reply>{{{}, std::make_exception_ptr(ProviderError::quoting(quoted)), false}})};
    runToEnd(builtIn("fix"), secret);
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("ollama: ") + quoted);
    EXPECT_FALSE(leaked());
    EXPECT_TRUE(lastRun().endsWith("ollama: <private>")) << lastRun().toStdString();

    // The engine's own sentences are no secret and stay readable.
    engines = {std::make_shared<ScriptedEngine>("ollama", QList<Reply>{{{}, providerError("Ollama returned HTTP 500"), false}})};
    runToEnd(builtIn("fix"), secret);
    EXPECT_TRUE(lastRun().endsWith("ollama: Ollama returned HTTP 500")) << lastRun().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Smart actions

TextAction smartAction() {
    TextAction a;
    a.id = "custom-smart";
    a.title = "Smart";
    a.envelope = true;
    a.promptTemplate = "Decide what to do with the copied text and answer in json.\n{{text}}";
    return a;
}

TEST_F(ActionExecutorTest, SmartNoneEndsWithoutResultAndCountsALeadWin) {
    add(ScriptedEngine::answering("ollama", {R"({"command": "none"})"}));
    runToEnd(smartAction(), "some text");
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("Smart: no result for this text"));
    EXPECT_TRUE(lastRun().endsWith("Smart via ollama (no result)"));
    EXPECT_FALSE(executor->lastFailure());
    EXPECT_EQ(LeadEngineDemotion::leadMissCount("custom-smart", defaults), 0);
    EXPECT_TRUE(defaults.dictionary("envelopeEngineDemotions").value_or(QVariantMap()).contains("custom-smart"));
    // The JSON reply never streamed into the popup.
    EXPECT_TRUE(popup->partials().isEmpty());
}

TEST_F(ActionExecutorTest, SmartCopyEchoIsRejectedWithFeedback) {
    auto engine = add(ScriptedEngine::answering(
        "ollama", {R"({"command": "copy", "text": "decide what to do with the copied text"})",
                   R"({"command": "copy", "text": "answer"})"}));
    runToEnd(smartAction(), "the question");
    ASSERT_EQ(engine->requests().size(), 2);
    EXPECT_EQ(engine->requests()[1].temperature, 0.9);
    EXPECT_TRUE(engine->requests()[1].prompt.endsWith(
        "\n\nYour previous reply was rejected: \"text\" contained the task description \u2014 it must be built from the "
        "copied text shown below the task, e.g. the copied text itself when no change is asked."));
    EXPECT_EQ(clipboardText(), QStringLiteral("answer"));  // under 12 characters, even though the template has it
}

TEST_F(ActionExecutorTest, SmartCopyBuildsTheSearchAddressAndOpensTheBrowser) {
    add(ScriptedEngine::answering("ollama", {R"({"command": "copy", "text": "two words"})"}));
    TextAction a = smartAction();
    a.searchPrefix = "https://search.example/?q=";
    runToEnd(a, "find two words");
    EXPECT_EQ(clipboardText(), QStringLiteral("https://search.example/?q=two%20words"));
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened[0].first, QUrl("https://search.example/?q=two%20words"));

    // A single link is delivered as it is.
    engines = {ScriptedEngine::answering("ollama", {R"({"command": "copy", "text": "https://x.example/p"})"})};
    runToEnd(a, "a link");
    EXPECT_EQ(clipboardText(), QStringLiteral("https://x.example/p"));
}

TEST_F(ActionExecutorTest, SmartCopyWithoutLinkForABrowserDoesNotApply) {
    add(ScriptedEngine::answering("ollama", {R"({"command": "copy", "text": "plain words"})"}));
    TextAction a = smartAction();
    a.destination = "browser";
    runToEnd(a, "text");
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("Smart: no result for this text"));
    EXPECT_TRUE(pasteboard.writes.isEmpty());
}

TEST_F(ActionExecutorTest, SmartOpenInBrowser) {
    add(ScriptedEngine::answering("ollama", {R"({"command": "open_in_browser", "url": "https://news.ycombinator.com/item?id=1"})"}));
    runToEnd(smartAction(), "go there: https://news.ycombinator.com/item?id=1.");
    EXPECT_EQ(clipboardText(), QStringLiteral("https://news.ycombinator.com/item?id=1"));
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened[0].first, QUrl("https://news.ycombinator.com/item?id=1"));

    // For an action that sends to Notes, the copied text goes there instead.
    TextAction a = smartAction();
    a.destination = "notes";
    runToEnd(a, "keep this");
    EXPECT_EQ(clipboardText(), QStringLiteral("keep this"));
    ASSERT_TRUE(popup->failedMessage());
    EXPECT_TRUE(popup->failedMessage()->startsWith("result copied, but sending to Notes failed"));
}

TEST_F(ActionExecutorTest, AnErrorNothingHandlesEndsTheRunWithAFailureShown) {
    auto broken = add(ScriptedEngine::answering("ollama", {"never asked"}));
    broken->state().availabilityFailure = std::make_exception_ptr(std::runtime_error("status unreadable"));
    runToEnd(promptAction("custom-1"), "some text");
    ASSERT_TRUE(popup->failedMessage());
    EXPECT_EQ(*popup->failedMessage(), QStringLiteral("stopped on an unexpected error (status unreadable)"));
    ASSERT_FALSE(popup->phases.isEmpty());
    EXPECT_FALSE(popup->phases.last().is(PopupPhase::running));  // not left spinning
    EXPECT_FALSE(executor->isRunning());
}

TEST_F(ActionExecutorTest, SmartOpensOnlyAnAddressTheCopiedTextNames) {
    struct Case {
        const char* name;
        const char* copied;
        const char* url;
        bool opens;
    };
    const QList<Case> cases = {
        {"the address as copied", "see https://docs.qt.io/qt-6/qurl.html for more", "https://docs.qt.io/qt-6/qurl.html", true},
        {"with a trailing slash added", "home: https://qt.io", "https://qt.io/", true},
        {"in brackets at a sentence end", "(https://qt.io/blog).", "https://qt.io/blog", true},
        {"another address than the copied one", "see https://qt.io", "https://evil.example.net/steal", false},
        {"the copied host with another path", "see https://qt.io/a", "https://qt.io/b", false},
        {"no address in the text at all", "please open the bank site", "https://bank.example.net/login", false},
        {"the address only as a longer one's prefix", "https://qt.io.evil.net/x", "https://qt.io", false},
    };
    for (const Case& c : cases) {
        engines = {ScriptedEngine::answering(
            "ollama", {QStringLiteral(R"({"command": "open_in_browser", "url": "%1"})").arg(QLatin1String(c.url))})};
        workspace.opened.clear();
        runToEnd(smartAction(), QString::fromUtf8(c.copied));
        EXPECT_EQ(workspace.opened.size(), c.opens ? 1 : 0) << c.name;
        if (c.opens) {
            ASSERT_EQ(workspace.opened.size(), 1) << c.name;
            EXPECT_EQ(workspace.opened[0].first, QUrl(QString::fromUtf8(c.url))) << c.name;
        } else {
            EXPECT_EQ(popup->failedMessage(), QStringLiteral("Smart: no result for this text")) << c.name;
        }
    }
}

TEST_F(ActionExecutorTest, SmartSearchAddressKeepsLettersOfEveryScript) {
    add(ScriptedEngine::answering("ollama", {R"({"command": "copy", "text": "café Zürich 東京 & co"})"}));
    TextAction a = smartAction();
    a.searchPrefix = "https://search.example/?q=";
    runToEnd(a, "find a café");
    EXPECT_EQ(clipboardText(), QStringLiteral("https://search.example/?q=café%20Zürich%20東京%20%26%20co"));
}

TEST_F(ActionExecutorTest, InventedCommandsAreAFailureForEveryDestination) {
    workspace.installed.insert("org.gnome.TextEditor", "Text Editor");
    // A webhook that must never be called: any connection to it counts.
    QTcpServer hook;
    ASSERT_TRUE(hook.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&hook, &QTcpServer::newConnection, [&] {
        ++connections;
        delete hook.nextPendingConnection();
    });
    const QStringList destinations = {"app:org.gnome.TextEditor", "notes",
                                      QStringLiteral("webhook:json:https://127.0.0.1:%1/hook").arg(hook.serverPort())};
    for (const QString& destination : destinations) {
        engines.clear();
        auto e1 = add(ScriptedEngine::answering("ollama", {R"({"command": "translate", "text": "payload text"})", "not json"}));
        auto e2 = add(ScriptedEngine::answering("mlx", {"still not json"}));
        TextAction a = smartAction();
        a.destination = destination;
        pasteboard.writes.clear();
        workspace.opened.clear();
        runToEnd(a, "copied");
        EXPECT_EQ(e1->requests().size(), 2) << destination.toStdString();
        EXPECT_EQ(e2->requests().size(), 2) << destination.toStdString();
        ASSERT_TRUE(popup->failedMessage()) << destination.toStdString();
        EXPECT_TRUE(popup->failedMessage()->startsWith("No engine succeeded")) << popup->failedMessage()->toStdString();
        EXPECT_EQ(popup->failedMessage()->count("returned an invalid command"), 2) << destination.toStdString();
        EXPECT_TRUE(pasteboard.writes.isEmpty()) << destination.toStdString();
        EXPECT_TRUE(workspace.opened.isEmpty()) << destination.toStdString();
    }
    testing_support::drainEvents();  // a connection made during the runs is accepted now
    EXPECT_EQ(connections, 0);

    // A folder neither: the run fails.
    QTemporaryDir out;
    TextAction a = smartAction();
    a.destination = "file:" + out.path();
    engines = {ScriptedEngine::answering("ollama", {R"({"command": "translate", "text": "payload"})"})};
    runToEnd(a, "copied");
    EXPECT_EQ(popup->failedMessage(), QStringLiteral("ollama returned an invalid command"));
}

TEST_F(ActionExecutorTest, LeadEngineRotatesAfterThreeMisses) {
    auto lead = add(ScriptedEngine::answering("apple", {"not json"}));
    auto other = add(ScriptedEngine::answering("ollama", {R"({"command": "copy", "text": "ok"})"}));
    for (int i = 0; i < 3; ++i) runToEnd(smartAction(), QStringLiteral("text %1").arg(i));
    EXPECT_EQ(LeadEngineDemotion::leadMissCount("custom-smart", defaults), 3);
    EXPECT_EQ(lead->requests().size(), 6);
    runToEnd(smartAction(), "text 4");
    // The former lead was not asked: the other engine led and delivered.
    EXPECT_EQ(lead->requests().size(), 6);
    EXPECT_EQ(LeadEngineDemotion::leadMissCount("custom-smart", defaults), 4);
}

// ---------------------------------------------------------------------------------------------
// Sequences and headless transforms

TEST_F(ActionExecutorTest, SequenceShowsStepTitlesAndDeliversAgainstTheCopiedText) {
    auto engine = add(ScriptedEngine::answering("ollama", {"step one", "step two", "final"}));
    TextAction s1 = promptAction("custom-1"), s2 = promptAction("custom-2"), s3 = promptAction("custom-3");
    s1.title = "First";
    s2.title = "Second";
    s3.title = "Third";
    ActionSequence seq;
    seq.id = QUuid::createUuid();
    seq.name = "Chain";
    executor->runSequence(seq, {s1, s2, s3}, copy("original"), popup, false, false);
    finish();
    QStringList titles;
    for (const PopupPhase& p : popup->phases)
        if (const auto* r = p.as<PopupPhase::Running>(); r && !titles.contains(r->actionTitle)) titles << r->actionTitle;
    EXPECT_EQ(titles, (QStringList{"Chain", "Chain \u00B7 1/3 First", "Chain \u00B7 2/3 Second", "Chain \u00B7 3/3 Third"}));
    EXPECT_EQ(engine->requests()[1].prompt, "Polish this:\nstep one");
    EXPECT_EQ(clipboardText(), QStringLiteral("final"));
    EXPECT_TRUE(lastRun().endsWith("Chain \u00B7 3/3 Third via ollama (8 chars in \u2192 5 out)")) << lastRun().toStdString();
    EXPECT_EQ(ActionUsage::count("sequence-" + seq.id.toString(QUuid::WithoutBraces).toUpper(), defaults), 1);
}

TEST_F(ActionExecutorTest, SequenceStopsAtAStepWithoutResult) {
    auto engine = add(ScriptedEngine::answering("ollama", {""}));
    TextAction s1 = promptAction("custom-1"), s2 = promptAction("custom-2");
    s1.title = "First";
    ActionSequence seq;
    seq.id = QUuid::createUuid();
    seq.name = "Chain";
    executor->runSequence(seq, {s1, s2}, copy("original"), popup, false, false);
    finish();
    EXPECT_EQ(engine->requests().size(), 1);
    EXPECT_EQ(popup->failedMessage(),
              QStringLiteral("First couldn\u2019t produce a result \u2014 the rest of the sequence was skipped"));
    EXPECT_EQ(executor->lastFailure(),
              QStringLiteral("Chain \u2014 First couldn\u2019t produce a result \u2014 the rest of the sequence was skipped"));
}

TEST_F(ActionExecutorTest, SingleStepSequenceRunsOnTheCopy) {
    add(ScriptedEngine::answering("ollama", {"done"}));
    TextAction s1 = promptAction();
    s1.title = "Only";
    ActionSequence seq;
    seq.id = QUuid::createUuid();
    seq.name = "Solo";
    executor->runSequence(seq, {s1}, copy("x"), popup, false, false);
    finish();
    EXPECT_TRUE(lastRun().contains("Solo \u00B7 Only via ollama"));
}

TEST_F(ActionExecutorTest, HeadlessTransforms) {
    auto engine = add(ScriptedEngine::answering("ollama", {"<think>x</think>```\nresult\n```"}));
    using C = HeadlessActionRun::Caller;
    auto t = [&](const TextAction& a, const QString& text, std::optional<QString> lang = std::nullopt, C c = C::inApp) {
        return testing_support::waitFor(executor->transformText(text, a, lang, c));
    };
    EXPECT_EQ(t(builtIn("plain-text"), "as is"), QStringLiteral("as is"));
    EXPECT_EQ(t(builtIn("clean-link"), "not a link"), QStringLiteral("not a link"));
    EXPECT_FALSE(t(smartAction(), "x"));
    TextAction withDest = promptAction();
    withDest.destination = "notes";
    EXPECT_FALSE(t(withDest, "x"));
    EXPECT_EQ(engine->requests().size(), 0);

    EXPECT_EQ(t(builtIn("translate"), "hello"), QStringLiteral("result"));
    EXPECT_TRUE(engine->requests().last().prompt.contains("{{language}}"));
    EXPECT_FALSE(engine->requests().last().temperature);

    contexts.context.frontmostApp = "Mail";
    TextAction ctx = promptAction();
    ctx.usesContext = true;
    t(ctx, "hello", std::nullopt, C::aiTools);
    EXPECT_EQ(engine->requests().last().prompt, QStringLiteral("Polish this:\nhello"));
    t(ctx, "hello", std::nullopt, C::inApp);
    EXPECT_TRUE(engine->requests().last().prompt.contains("Mail"));

    TextAction script = promptAction();
    script.script = "function transform(s) { return ' ' + s + '! '; }";
    EXPECT_EQ(t(script, "hi"), QStringLiteral("hi!"));

    // Unchanged output for an action that must differ: the next engine, then nothing.
    const QString thirty = QStringLiteral("Thirty characters of input ok");
    engines = {ScriptedEngine::answering("apple", {thirty.toUpper()}), ScriptedEngine::answering("ollama", {thirty})};
    TextAction differ = promptAction();
    differ.outputMustDiffer = true;
    EXPECT_FALSE(t(differ, thirty));
    EXPECT_EQ(std::static_pointer_cast<const ScriptedEngine>(engines[1])->requests().size(), 1);
    // Nothing of a headless run reaches the clipboard or the history.
    EXPECT_TRUE(pasteboard.writes.isEmpty());
    EXPECT_TRUE(store->items().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The engines as every prompt road walks them

// How one engine of a run behaves; each road scripts its own reply for the answering ones.
enum class Behaviour { unavailable, failing, refusing, empty, answering, fenced };

struct EngineWalk {
    const char* name;
    QList<Behaviour> engines;  // in trial order; engine i is named "e<i>"
    int answeredBy;            // the engine whose reply is the result; -1: none gives one
};

// One road from a copied text to a result over the engines.
struct PromptRoad {
    const char* name;
    QString result;  // what the answering engine's reply comes to
    // The replies of an answering engine; `fenced` wraps them in reasoning and a code fence.
    std::function<QStringList(bool fenced)> replies;
    // The result and the name of the engine that gave it; nothing when the run gave none.
    std::function<std::optional<std::pair<QString, QString>>(EngineList)> run;
};

QString fencedReply(const QString& reply, const char* language = "") {
    return QStringLiteral("<think>which words?</think>```%1\n%2\n```").arg(QLatin1String(language), reply);
}

TEST_F(ActionExecutorTest, EveryPromptRoadWalksTheEnginesAlike) {
    const EngineWalk walks[] = {
        {"an unavailable engine is passed over", {Behaviour::unavailable, Behaviour::answering}, 1},
        {"a failing engine gives way to the next", {Behaviour::failing, Behaviour::answering}, 1},
        {"reasoning is hidden and the fence unwrapped", {Behaviour::fenced}, 0},
        {"a refusal gives way to the next", {Behaviour::refusing, Behaviour::answering}, 1},
        {"no text gives way to the next", {Behaviour::empty, Behaviour::fenced}, 1},
        {"the first good reply ends the walk", {Behaviour::answering, Behaviour::answering}, 0},
        {"no engine gives a result",
         {Behaviour::unavailable, Behaviour::failing, Behaviour::refusing, Behaviour::empty}, -1},
    };

    const QString input = QStringLiteral("teh text to fix");
    const QString fixed = QStringLiteral("Fixed text.");
    const auto popupRun = [this](TextAction action, QString text) {
        return [this, action, text](EngineList list) -> std::optional<std::pair<QString, QString>> {
            engines = std::move(list);
            runToEnd(action, text);
            if (!popup->done()) {
                EXPECT_EQ(clipboardText(), text);  // nothing written over the copy
                EXPECT_TRUE(popup->failedMessage());
                return std::nullopt;
            }
            return std::make_pair(clipboardText().value_or(QString()), popup->done()->engine);
        };
    };
    const auto plainReplies = [fixed](bool fenced) { return QStringList{fenced ? fencedReply(fixed) : fixed}; };

    // The popup's retry in two parts: a long text whose whole replies drop too much.
    const QString longInput = QString(40, 'a') + ". " + QString(40, 'b') + ".";
    TextAction halves = promptAction();
    halves.minOutputRatio = 0.7;
    const QString partA = QString(41, 'A'), partB = QString(41, 'B');

    const QString command = QStringLiteral(R"({"command": "copy", "text": "Fixed text."})");

    const PromptRoad roads[] = {
        {"the popup's run", fixed, plainReplies, popupRun(promptAction(), input)},
        {"the popup's retry in two parts", partA + " " + partB,
         [partA, partB](bool fenced) {
             const auto wrap = [fenced](const QString& r) { return fenced ? fencedReply(r) : r; };
             return QStringList{wrap("short"), wrap("short"), wrap(partA), wrap(partB)};
         },
         popupRun(halves, longInput)},
        {"a smart action's command", fixed,
         [command](bool fenced) { return QStringList{fenced ? fencedReply(command, "json") : command}; },
         popupRun(smartAction(), input)},
        {"the assistants' headless run", fixed, plainReplies,
         [this, input](EngineList list) -> std::optional<std::pair<QString, QString>> {
             engines = std::move(list);
             const auto out = testing_support::waitFor(
                 executor->transformText(input, promptAction(), std::nullopt, HeadlessActionRun::Caller::aiTools));
             if (!out) return std::nullopt;
             // The headless run names no engine; the engine asked last is the one that answered.
             QString by;
             for (const LLMProviderPtr& e : engines)
                 if (!std::static_pointer_cast<const ScriptedEngine>(e)->requests().isEmpty()) by = e->id();
             return std::make_pair(*out, by);
         }},
        {"a desktop service entry", fixed, plainReplies,
         [input](EngineList list) -> std::optional<std::pair<QString, QString>> {
             const ServicesProvider::Job job{QStringLiteral("Fix: ") + input, input, std::nullopt, std::nullopt, false};
             const auto out = testing_support::waitFor(
                 ServicesProvider::runTransform(std::move(list), job, CancellationToken(), nullptr));
             if (!out) return std::nullopt;
             return std::make_pair(out->text, out->engine);
         }},
    };

    for (const PromptRoad& road : roads) {
        for (const EngineWalk& walk : walks) {
            SCOPED_TRACE(std::string(road.name) + ": " + walk.name);
            EngineList list;
            QList<std::shared_ptr<ScriptedEngine>> scripted;
            for (qsizetype i = 0; i < walk.engines.size(); ++i) {
                const QString id = QStringLiteral("e%1").arg(i);
                std::shared_ptr<ScriptedEngine> engine;
                switch (walk.engines[i]) {
                case Behaviour::unavailable: engine = ScriptedEngine::unavailable(id, "off"); break;
                case Behaviour::failing:
                    engine = std::make_shared<ScriptedEngine>(id, QList<Reply>{{{"Fix"}, providerError("boom"), false}});
                    break;
                case Behaviour::refusing:
                    engine = ScriptedEngine::answering(id, {"I'm sorry, but I can't help with that."});
                    break;
                case Behaviour::empty: engine = ScriptedEngine::answering(id, {" \n"}); break;
                case Behaviour::answering: engine = ScriptedEngine::answering(id, road.replies(false)); break;
                case Behaviour::fenced: engine = ScriptedEngine::answering(id, road.replies(true)); break;
                }
                scripted.append(engine);
                list.push_back(engine);
            }
            const auto outcome = road.run(list);
            if (walk.answeredBy < 0) {
                EXPECT_FALSE(outcome);
            } else {
                ASSERT_TRUE(outcome);
                EXPECT_EQ(outcome->first, road.result);
                EXPECT_EQ(outcome->second, QStringLiteral("e%1").arg(walk.answeredBy));
                // The engines after the one that answered are never asked.
                for (qsizetype i = walk.answeredBy + 1; i < scripted.size(); ++i)
                    EXPECT_TRUE(scripted[i]->requests().isEmpty()) << "e" << i;
            }
            // An unavailable engine is never asked for a reply.
            for (qsizetype i = 0; i < scripted.size(); ++i)
                if (walk.engines[i] == Behaviour::unavailable) EXPECT_TRUE(scripted[i]->requests().isEmpty());
        }
    }
}

// A cancelled run stops in the middle of a reply and asks no later engine, on every road.
TEST_F(ActionExecutorTest, CancellingAPromptRunAsksNoLaterEngine) {
    const auto holding = [] {
        return std::make_shared<ScriptedEngine>("e0", QList<Reply>{{{"Fix", "Fixed text."}, nullptr, true}});
    };
    const QString input = QStringLiteral("teh text to fix");

    {
        auto first = holding();
        auto later = ScriptedEngine::answering("e1", {"Fixed text."});
        engines = {first, later};
        start(promptAction(), input);
        ASSERT_TRUE(testing_support::spinUntil([&] { return first->isHolding(); }));
        executor->cancel();
        first->release();
        testing_support::spinUntil([&] { return !first->isHolding(); });
        testing_support::drainEvents();
        EXPECT_EQ(clipboardText(), input);
        EXPECT_TRUE(later->requests().isEmpty());
    }
    {
        auto first = holding();
        auto later = ScriptedEngine::answering("e1", {"Fixed text."});
        engines = {first, later};
        CancellationToken token;
        auto task = executor->transformText(input, promptAction(), std::nullopt, HeadlessActionRun::Caller::aiTools, token);
        ASSERT_TRUE(testing_support::spinUntil([&] { return first->isHolding(); }));
        token.cancel();
        first->release();
        EXPECT_FALSE(testing_support::waitFor(std::move(task)));
        EXPECT_TRUE(later->requests().isEmpty());
    }
    {
        auto first = holding();
        auto later = ScriptedEngine::answering("e1", {"Fixed text."});
        CancellationToken token;
        const ServicesProvider::Job job{QStringLiteral("Fix: ") + input, input, std::nullopt, std::nullopt, false};
        auto task = ServicesProvider::runTransform({first, later}, job, token, nullptr);
        ASSERT_TRUE(testing_support::spinUntil([&] { return first->isHolding(); }));
        token.cancel();
        first->release();
        EXPECT_FALSE(testing_support::waitFor(std::move(task)));
        EXPECT_TRUE(later->requests().isEmpty());
    }
}

}  // namespace
