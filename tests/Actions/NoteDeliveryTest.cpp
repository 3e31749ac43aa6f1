#include "Actions/Destination.h"
#include "Actions/NoteExporter.h"
#include "Platform/LinuxAppleScriptRunner.h"
#include "Platform/LinuxShortcutRunner.h"

#include "support/FakeAppleScriptRunner.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

std::optional<QString> deliverTo(Workspace& workspace, AppleScriptRunner& scripts, const char* destination,
                                 const QString& text, Clock* clock) {
    Destination::Environment env;
    env.clock = clock;
    LinuxShortcutRunner shortcuts;
    QNetworkAccessManager network;
    return testing_support::waitFor(Destination::parse(QString::fromLatin1(destination))
                                        ->deliver({workspace, scripts, shortcuts, network}, text, std::nullopt, env));
}

}  // namespace

TEST(NoteDeliveryTest, ScriptsHoldHostileTextAsAppleScriptLiterals) {
    const QString hostile = QStringLiteral("say \"hi\" \\ \"end tell\r\ndo shell script \"rm\"\rlast\n");
    EXPECT_EQ(Destination::textEditScript(hostile),
              QStringLiteral("tell application \"TextEdit\"\n"
                             "    make new document with properties {text:\"say \\\"hi\\\" \\\\ \\\"end tell\\n"
                             "do shell script \\\"rm\\\"\\rlast\\n\"}\n"
                             "end tell"));
    EXPECT_EQ(Destination::remindersScript({QStringLiteral("Buy \"milk\""), QStringLiteral("Call")}),
              QStringLiteral("tell application \"Reminders\"\n"
                             "    make new reminder with properties {name:\"Buy \\\"milk\\\"\"}\n"
                             "    make new reminder with properties {name:\"Call\"}\n"
                             "end tell"));
}

TEST(NoteDeliveryTest, NoteBodyIsSimpleEscapedHTML) {
    struct Case { QString text; QString html; };
    const QList<Case> cases = {
        {QStringLiteral("Shopping\n- eggs\n- milk\n\nDone"),
         QStringLiteral("<div>Shopping</div><ul><li>eggs</li><li>milk</li></ul><div>Done</div>")},
        {QStringLiteral("• a\n\n* b"), QStringLiteral("<ul><li>a</li></ul><ul><li>b</li></ul>")},
        {QStringLiteral("x\n  - end  "), QStringLiteral("<div>x</div><ul><li>end</li></ul>")},
        {QStringLiteral("a < b & c > \"d\""), QStringLiteral("<div>a &lt; b &amp; c &gt; \"d\"</div>")},
    };
    for (const Case& c : cases) EXPECT_EQ(NoteExporter::htmlBody(c.text), c.html) << c.text.toStdString();
}

TEST(NoteDeliveryTest, ReminderTitlesLoseListMarkersAndBlankLines) {
    EXPECT_EQ(Destination::reminderTitles(QStringLiteral("- Buy milk\r\n2) Call the bank\n\n   \n1.5 kg flour\u2028-item\n• dot")),
              (QStringList{QStringLiteral("Buy milk"), QStringLiteral("Call the bank"), QStringLiteral("1.5 kg flour"),
                           QStringLiteral("-item"), QStringLiteral("dot")}));
    EXPECT_TRUE(Destination::reminderTitles(QStringLiteral("\n\n \t\n")).isEmpty());
}

TEST(NoteDeliveryTest, ScriptErrorsBecomeReasons) {
    FakeAppleScriptRunner runner;
    using E = AppleScriptRunner::ScriptError;
    struct Case { bool built; std::optional<E> error; std::optional<QString> reason; };
    const QList<Case> cases = {
        {true, std::nullopt, std::nullopt},
        {false, std::nullopt, QStringLiteral("could not build the delivery script")},
        {true, E{-600, QStringLiteral("brief"), QStringLiteral("full")}, QStringLiteral("brief")},
        {true, E{std::nullopt, std::nullopt, QStringLiteral("full")}, QStringLiteral("full")},
        {true, E{std::nullopt, std::nullopt, std::nullopt}, QStringLiteral("delivery failed")},
    };
    for (const Case& c : cases) {
        runner.outcome.built = c.built;
        runner.outcome.error = c.error;
        EXPECT_EQ(Destination::runAppleScript(runner, QStringLiteral("x")), c.reason);
    }
}

TEST(NoteDeliveryTest, RoadsLaunchTheAppThenRunTheirScript) {
    FakeAppleScriptRunner runner;
    FakeWorkspace workspace;
    ManualClock clock;
    workspace.running = {FakeWorkspace::app(QStringLiteral("com.apple.Notes"), QStringLiteral("Notes")),
                              FakeWorkspace::app(QStringLiteral("com.apple.TextEdit"), QStringLiteral("TextEdit")),
                              FakeWorkspace::app(QStringLiteral("com.apple.reminders"), QStringLiteral("Reminders"))};

    EXPECT_EQ(deliverTo(workspace, runner, "notes", QStringLiteral("Say \"hi\"\n- a\\b"), &clock), std::nullopt);
    EXPECT_EQ(runner.sources.last(),
              QStringLiteral("tell application \"Notes\"\n    tell default account\n"
                             "        make new note with properties {body:\"<div>Say \\\"hi\\\"</div><ul><li>a\\\\b</li></ul>\"}\n"
                             "    end tell\nend tell"));
    EXPECT_EQ(deliverTo(workspace, runner, "textedit", QStringLiteral("t"), &clock), std::nullopt);
    EXPECT_EQ(runner.sources.last(), Destination::textEditScript(QStringLiteral("t")));
    EXPECT_EQ(deliverTo(workspace, runner, "reminders", QStringLiteral("- one\n2. two"), &clock), std::nullopt);
    EXPECT_EQ(runner.sources.last(), Destination::remindersScript({QStringLiteral("one"), QStringLiteral("two")}));

    const auto scripts = runner.sources.size();
    EXPECT_EQ(deliverTo(workspace, runner, "reminders", QStringLiteral("\n \n"), &clock), QStringLiteral("there was nothing to add to Reminders"));
    runner.outcome.error = AppleScriptRunner::ScriptError{-600, QStringLiteral("not running"), std::nullopt};
    EXPECT_EQ(deliverTo(workspace, runner, "textedit", QStringLiteral("t"), &clock), QStringLiteral("not running"));
    EXPECT_EQ(runner.sources.size(), scripts + 1);

    // Apps that are neither running nor installed are not scripted.
    workspace.running.clear();
    EXPECT_EQ(deliverTo(workspace, runner, "notes", QStringLiteral("x"), &clock), QStringLiteral("couldn't launch Notes"));
    EXPECT_EQ(deliverTo(workspace, runner, "textedit", QStringLiteral("x"), &clock), QStringLiteral("couldn't launch TextEdit"));
    EXPECT_EQ(deliverTo(workspace, runner, "reminders", QStringLiteral("x"), &clock), QStringLiteral("couldn't launch Reminders"));
    EXPECT_EQ(runner.sources.size(), scripts + 1);
}

TEST(NoteDeliveryTest, OnLinuxEveryScriptedRoadSaysWhatToDoInstead) {
    FakeWorkspace workspace;
    LinuxAppleScriptRunner runner;
    ManualClock clock;
    const QString sentence = LinuxAppleScriptRunner::unavailableSentence();
    for (const char* destination : {"notes", "textedit", "reminders", "app:com.apple.reminders"})
        EXPECT_EQ(deliverTo(workspace, runner, destination, QStringLiteral("text"), &clock), sentence) << destination;
    EXPECT_EQ(NoteExporter::createNote(runner, QStringLiteral("a dictated note")), sentence);
    EXPECT_TRUE(workspace.launched.isEmpty());
}

TEST(NoteDeliveryTest, EnsureRunningStartsTheAppAndWaitsForIt) {
    FakeWorkspace workspace;
    ManualClock clock;
    const QString id = QStringLiteral("org.example.Slow");

    // Running already: true at once, nothing started.
    workspace.running = {FakeWorkspace::app(id, QStringLiteral("Slow"))};
    EXPECT_TRUE(testing_support::waitFor(Destination::ensureRunning(workspace, id, clock)));
    EXPECT_TRUE(workspace.launched.isEmpty());

    // Not installed, or not an application id: false at once.
    workspace.running.clear();
    EXPECT_FALSE(testing_support::waitFor(Destination::ensureRunning(workspace, id, clock)));
    workspace.installed.insert(QStringLiteral("../x"), QStringLiteral("X"));
    EXPECT_FALSE(testing_support::waitFor(Destination::ensureRunning(workspace, QStringLiteral("../x"), clock)));

    // The clock's waits resume from the event loop, so time moves in the polling interval's steps.
    auto step = [&clock](int quarters) {
        for (int i = 0; i < quarters; ++i) {
            QCoreApplication::processEvents();
            clock.advance(0.25);
            QCoreApplication::processEvents();
        }
    };

    // Comes up 3 s after the start: ready 0.5 s after it is seen.
    workspace.installed.insert(id, QStringLiteral("Slow"));
    std::optional<bool> result;
    auto run = [&workspace](QString id, Clock* clock, std::optional<bool>* out) -> QCoro::Task<> {
        *out = co_await Destination::ensureRunning(workspace, id, *clock);
    };
    auto task = run(id, &clock, &result);
    EXPECT_EQ(workspace.launched, QStringList{id});
    step(12);
    EXPECT_FALSE(result);
    workspace.running = {FakeWorkspace::app(id, QStringLiteral("Slow"))};
    step(2);
    EXPECT_FALSE(result);
    step(1);
    EXPECT_EQ(result, true);

    // Never comes up: false after forty checks, about ten seconds.
    workspace.running.clear();
    result.reset();
    auto never = run(id, &clock, &result);
    step(39);
    EXPECT_FALSE(result);
    step(1);
    EXPECT_EQ(result, false);
}
