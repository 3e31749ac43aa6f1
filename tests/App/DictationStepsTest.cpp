// After a dictation: the post-dictation steps run in the popup, write the clipboard and history,
// paste into the program the user dictated for, and segments are delivered as they close.
#include "Clipboard/ClipboardWriter.h"
#include "CoordinatorFixture.h"
#include "DictationDriver.h"
#include "Platform/Logger.h"
#include "support/ScriptedEngine.h"

#include <gtest/gtest.h>

using testing_support::advanceInSteps;
using testing_support::drainEvents;
using testing_support::spinUntil;

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

RunningApp editor() {
    RunningApp a = FakeWorkspace::app(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"),
                                      QStringLiteral("gnome-text-editor"));
    a.pid = 4242;
    return a;
}

RunningApp quillory() {
    RunningApp a = FakeWorkspace::app(QString::fromLatin1(Workspace::kOwnBundleID), QStringLiteral("Quillory"));
    a.pid = 7;
    return a;
}

// A coordinator whose "ollama" engine answers Fix from a script, dictating for the editor.
struct StepsFixture : CoordinatorFixture {
    std::shared_ptr<ScriptedEngine> engine;
    QStringList partials;  // the running popup's progress lines, in order
    QList<KeyChord> pastes() const { return synthesizer.posted; }

    explicit StepsFixture(QStringList steps, QList<ScriptedEngine::Reply> replies = {{{"The cat sat."}, nullptr, false}}) {
        engine = std::make_shared<ScriptedEngine>(QStringLiteral("ollama"), std::move(replies));
        defaults->set(QStringLiteral("dictationAutomationEnabled"), true);
        defaults->set(QStringLiteral("dictationAutomationSteps"), steps);
        workspace.frontmost = editor();
        workspace.activateAnswers = true;  // the window manager honours activation requests
        AppCoordinator::Environment env = environment();
        env.ollamaProvider = engine;
        coordinator = std::make_unique<AppCoordinator>(std::move(env));
        coordinator->start();
        drainEvents();
        QObject::connect(&popup().model(), &PopupModel::changed, [this](PopupModel::Field) {
            const auto* running = popup().model().phase().as<PopupPhase::Running>();
            if (running && !running->partial.isEmpty() && (partials.isEmpty() || partials.last() != running->partial))
                partials << running->partial;
        });
    }

    QString clipboard() { return QString::fromUtf8(pasteboard.contents.value(PasteboardType::string)); }
    QStringList history() {
        QStringList out;
        for (const ClipItem& c : store->items())
            out << c.sourceApp.value_or(QString()) + ": " + (c.content.asText() ? c.content.asText()->plain : QString());
        out.sort();  // clips made in the same instant have no order of their own
        return out;
    }
    const PopupPhase::DictationSave* save() { return popup().model().phase().as<PopupPhase::DictationSave>(); }
    const PopupPhase::Done* done() { return popup().model().phase().as<PopupPhase::Done>(); }
};

}  // namespace

TEST(DictationSteps, CopyFixPasteRunsInThePopupAndPastesTheFixedText) {
    StepsFixture f({"copy", "action:fix", "paste"});
    ASSERT_TRUE(dictation_road::dictate(f, "the cat sat"));
    ASSERT_TRUE(spinUntil([&] { return f.done() != nullptr; }));
    EXPECT_EQ(f.partials, (QStringList{"1/3 — Copy to Clipboard", "2/3 — Fix", "3/3 — Paste into Active App"}));
    EXPECT_EQ(f.clipboard(), "The cat sat.");
    EXPECT_TRUE(f.pasteboard.contents.contains(ClipboardWriter::generatedMarker));
    EXPECT_EQ(f.pastes(), (QList<KeyChord>{{Qt::Key_V, Qt::ControlModifier}}));
    EXPECT_EQ(f.history(), (QStringList{"Dictation: the cat sat", "Fix: The cat sat."}));
    EXPECT_EQ(f.done()->engine, "Quillory");
    EXPECT_TRUE(f.done()->pasted);
    EXPECT_EQ(f.done()->resultText, QStringLiteral("The cat sat."));
    EXPECT_TRUE(f.defaults->string("lastRun").value_or("").endsWith(
        "Dictation automation Copy to Clipboard → Fix → Paste into Active App (3 words, pasted)"));
    EXPECT_FALSE(Logger::sessionLines().filter("Dictation automation: Copy to Clipboard → Fix → Paste into Active App").isEmpty());
    // The result stays 5 s.
    f.clock.advance(4.9);
    drainEvents();
    EXPECT_TRUE(f.popupShows());
    f.clock.advance(0.2);
    drainEvents();
    EXPECT_FALSE(f.popupShows());
}

TEST(DictationSteps, EachRunningStepRestartsTheTwoMinuteStay) {
    StepsFixture f({"action:fix", "action:fix", "copy"},
                   {{{"The cat", "The cat sat."}, nullptr, true}, {{"The cat", "The cat sat!"}, nullptr, true}});
    ASSERT_TRUE(dictation_road::dictate(f, "the cat sat"));
    ASSERT_TRUE(spinUntil([&] { return f.engine->isHolding(); }));
    f.clock.advance(100);
    drainEvents();
    f.engine->release();
    ASSERT_TRUE(spinUntil([&] { return f.engine->requests().size() == 2 && f.engine->isHolding(); }));
    f.clock.advance(100);  // 200 s since the run began, 100 s since its second step did
    drainEvents();
    EXPECT_TRUE(f.popup().model().phase().is(PopupPhase::running));
    f.engine->release();
    ASSERT_TRUE(spinUntil([&] { return f.done() != nullptr; }));
    EXPECT_EQ(f.partials, (QStringList{"1/3 — Fix", "2/3 — Fix", "3/3 — Copy to Clipboard"}));
    EXPECT_EQ(f.engine->requests().size(), 2);
    EXPECT_EQ(f.clipboard(), "The cat sat!");
    EXPECT_FALSE(f.done()->pasted);
    EXPECT_EQ(f.history(), QStringList{"Fix: The cat sat!"});
}

TEST(DictationSteps, ACopyWhileFixRunsStopsTheRunAndOffersTheDictatedText) {
    StepsFixture f({"action:fix", "copy"}, {{{"The cat", "The cat sat."}, nullptr, true}});
    ASSERT_TRUE(dictation_road::dictate(f, "the cat sat"));
    ASSERT_TRUE(spinUntil([&] { return f.engine->isHolding(); }));
    f.copy("the user's own copy");
    f.engine->release();
    ASSERT_TRUE(spinUntil([&] { return f.save() != nullptr; }));
    EXPECT_EQ(f.save()->transcript.text, "the cat sat");
    EXPECT_EQ(f.save()->note,
              QStringLiteral("Automation stopped at step 2 of 2: Couldn’t write to the clipboard — it may have changed mid-run"));
    EXPECT_EQ(f.clipboard(), "the user's own copy");
    EXPECT_TRUE(f.history().isEmpty());
    EXPECT_TRUE(f.defaults->string("lastRun").value_or("").endsWith(
        "Dictation automation stopped at step 2: Couldn’t write to the clipboard — it may have changed mid-run"));
}

TEST(DictationSteps, StepsThatNeverDeliverOfferTheResult) {
    StepsFixture f({"action:fix"});
    ASSERT_TRUE(dictation_road::dictate(f, "the cat sat"));
    ASSERT_TRUE(spinUntil([&] { return f.save() != nullptr; }));
    EXPECT_EQ(f.save()->transcript.text, "The cat sat.");
    EXPECT_TRUE(f.save()->transcript.words.isEmpty());
    EXPECT_EQ(f.save()->note,
              QStringLiteral("Automation finished, but the sequence doesn’t copy or paste — pick where the result goes"));
    EXPECT_FALSE(f.pasteboard.contents.contains(PasteboardType::string));
}

TEST(DictationSteps, TheTwoMinuteStayRunningOutOffersTheTranscript) {
    StepsFixture f({"action:fix", "copy"}, {{{"The cat", "The cat sat."}, nullptr, true}});
    ASSERT_TRUE(dictation_road::dictate(f, "the cat sat"));
    ASSERT_TRUE(spinUntil([&] { return f.engine->isHolding(); }));
    f.clock.advance(120.5);
    drainEvents();
    f.engine->release();  // the engine answers late; its answer is not used
    ASSERT_TRUE(spinUntil([&] { return f.save() != nullptr; }));
    EXPECT_EQ(f.save()->transcript.text, "the cat sat");
    EXPECT_EQ(f.save()->note, QStringLiteral("Automation timed out — pick where the transcript goes"));
    EXPECT_FALSE(f.pasteboard.contents.contains(PasteboardType::string));
}

TEST(DictationSteps, PasteFailuresLeaveTheTextOnTheClipboardAndSaySo) {
    struct Case {
        const char* name;
        std::function<void(StepsFixture&)> atStart;   // before the dictation starts
        std::function<void(StepsFixture&)> atFinish;  // before it stops
        QString message;
    };
    const std::vector<Case> cases{
        {"Quillory was in front throughout", [](StepsFixture& f) { f.workspace.frontmost = quillory(); },
         [](StepsFixture&) {}, "Couldn’t tell which app to paste into — the text is on the clipboard"},
        {"the target quit", [](StepsFixture&) {}, [](StepsFixture& f) {
             f.workspace.frontmost = quillory();
             f.workspace.terminatedPids.append(editor().pid);
         }, "Couldn’t tell which app to paste into — the text is on the clipboard"},
        {"the target never comes forward", [](StepsFixture& f) { f.workspace.activateAnswers = false; },
         [](StepsFixture& f) { f.workspace.frontmost = quillory(); },
         "Text Editor didn’t come forward — the text is on the clipboard"},
        {"no key tap trust", [](StepsFixture& f) { f.keyTap.trusted = false; }, [](StepsFixture&) {},
         "Pasting needs the X server’s XTEST and RECORD extensions — the text is on the clipboard, paste it yourself"},
        {"the paste keys could not be posted", [](StepsFixture& f) { f.synthesizer.fails = true; }, [](StepsFixture&) {},
         "Pasting needs the X server’s XTEST and RECORD extensions — the text is on the clipboard, paste it yourself"},
    };
    for (const Case& c : cases) {
        StepsFixture f({"paste"});
        c.atStart(f);
        AppCoordinator& coordinator = *f.coordinator;
        coordinator.dictationRoad().toggleDictation();
        ASSERT_TRUE(dictation_road::reach(coordinator, DictationController::Status::listening)) << c.name;
        dictation_road::say(f, "as spoken", true);
        c.atFinish(f);
        coordinator.dictationRoad().toggleDictation();
        ASSERT_TRUE(dictation_road::reach(coordinator, DictationController::Status::idle)) << c.name;
        drainEvents();
        advanceInSteps(f.clock, 1.1, 0.025);
        ASSERT_TRUE(f.save()) << c.name;
        EXPECT_EQ(f.save()->note, "Automation stopped at step 1 of 1: " + c.message) << c.name;
        EXPECT_EQ(f.clipboard(), "as spoken") << c.name;
        EXPECT_TRUE(f.pastes().isEmpty()) << c.name;
    }
}

TEST(DictationSteps, TheTargetIsBroughtForwardBeforeThePaste) {
    StepsFixture f({"paste"});
    AppCoordinator& c = *f.coordinator;
    c.dictationRoad().toggleDictation();
    ASSERT_TRUE(dictation_road::reach(c, DictationController::Status::listening));
    dictation_road::say(f, "as spoken", true);
    f.workspace.frontmost = quillory();  // the popup's own window took the focus
    c.dictationRoad().toggleDictation();
    ASSERT_TRUE(dictation_road::reach(c, DictationController::Status::idle));
    drainEvents();
    EXPECT_TRUE(f.pastes().isEmpty());  // nothing before the target is in front
    advanceInSteps(f.clock, 0.05, 0.025);
    ASSERT_TRUE(f.done());
    ASSERT_EQ(f.workspace.activationRequests.size(), 1);
    EXPECT_EQ(f.workspace.activationRequests.first().pid, editor().pid);
    EXPECT_EQ(f.pastes().size(), 1);
    EXPECT_EQ(f.clipboard(), "as spoken");
    EXPECT_EQ(f.history(), QStringList{"Dictation: as spoken"});
}

TEST(DictationSteps, SegmentsGrowOneClipAndAnEmptyTailReportsThem) {
    StepsFixture f({"copy"});
    f.defaults->set(QStringLiteral("dictationSegmentMode"), true);
    AppCoordinator& c = *f.coordinator;
    c.dictationRoad().toggleDictation();
    ASSERT_TRUE(dictation_road::reach(c, DictationController::Status::listening));
    for (const char* text : {"first part", "", "second part", "third part"})
        Q_EMIT c.dictation().segmentClosed(DictationTranscript{QString::fromUtf8(text), {}, f.clock.now(), 1});
    EXPECT_EQ(f.clipboard(), "third part");
    EXPECT_EQ(dictation_road::dictating(f)->note, QStringLiteral("3 segments · copied"));
    EXPECT_EQ(f.history(), QStringList{"Dictation: first part second part third part"});
    c.dictationRoad().toggleDictation();  // nothing said after the last segment
    ASSERT_TRUE(dictation_road::reach(c, DictationController::Status::idle));
    drainEvents();
    ASSERT_TRUE(f.done());
    EXPECT_EQ(f.done()->label, QStringLiteral("Delivered 3 segments"));
    EXPECT_EQ(f.done()->engine, QStringLiteral("PocketSphinx"));
    EXPECT_EQ(f.done()->resultText, std::nullopt);
    EXPECT_TRUE(f.defaults->string("lastRun").value_or("").endsWith("Dictation delivered 3 segment(s)"));
    EXPECT_EQ(f.history().size(), 1);
    f.clock.advance(1.5);
    drainEvents();
    EXPECT_FALSE(f.popupShows());
}

TEST(DictationSteps, SegmentsPasteOnlyIntoTheTargetInFrontAndTheTailRunsEveryStep) {
    StepsFixture f({"action:fix", "paste"});
    f.defaults->set(QStringLiteral("dictationSegmentMode"), true);
    AppCoordinator& c = *f.coordinator;
    c.dictationRoad().toggleDictation();
    ASSERT_TRUE(dictation_road::reach(c, DictationController::Status::listening));
    Q_EMIT c.dictation().segmentClosed(DictationTranscript{"one", {}, f.clock.now(), 1});
    EXPECT_EQ(dictation_road::dictating(f)->note, QStringLiteral("1 segment · pasted into Text Editor"));
    EXPECT_EQ(f.pastes().size(), 1);
    f.workspace.frontmost = FakeWorkspace::app("org.gnome.Terminal", "Terminal");
    Q_EMIT c.dictation().segmentClosed(DictationTranscript{"two", {}, f.clock.now(), 1});
    EXPECT_EQ(dictation_road::dictating(f)->note, QStringLiteral("2 segments · copied — Text Editor wasn’t frontmost"));
    EXPECT_EQ(f.pastes().size(), 1);
    EXPECT_EQ(f.clipboard(), "two");
    EXPECT_TRUE(f.engine->requests().isEmpty());  // segments run no actions
    // Paste keys that cannot be posted paste nothing: the segment is on the clipboard.
    f.workspace.frontmost = editor();
    f.synthesizer.fails = true;
    Q_EMIT c.dictation().segmentClosed(DictationTranscript{"three", {}, f.clock.now(), 1});
    EXPECT_EQ(dictation_road::dictating(f)->note, QStringLiteral("3 segments · copied — pasting needs XTEST and RECORD"));
    EXPECT_EQ(f.clipboard(), "three");
    f.synthesizer.fails = false;

    // The tail goes through fix and paste, into the program the dictation started in.
    f.workspace.frontmost = editor();
    dictation_road::say(f, "the cat sat", true);
    c.dictationRoad().toggleDictation();
    ASSERT_TRUE(dictation_road::reach(c, DictationController::Status::idle));
    ASSERT_TRUE(spinUntil([&] { return f.done() != nullptr; }));
    EXPECT_EQ(f.done()->label, QStringLiteral("Delivered 4 segments"));
    EXPECT_EQ(f.done()->engine, QStringLiteral("Quillory"));
    EXPECT_EQ(f.pastes().size(), 2);
    EXPECT_EQ(f.clipboard(), "The cat sat.");
    EXPECT_EQ(f.history(), QStringList{"Dictation: one two three The cat sat."});
}

// The session's clip keeps what was said even when the tail's delivery is cancelled midway.
TEST(DictationSteps, ASegmentedSessionsTailStaysInItsClipWhenItsDeliveryIsCancelled) {
    StepsFixture f({"action:fix", "paste"}, {{{"The cat", "The cat sat."}, nullptr, true}});
    f.defaults->set(QStringLiteral("dictationSegmentMode"), true);
    AppCoordinator& c = *f.coordinator;
    c.dictationRoad().toggleDictation();
    ASSERT_TRUE(dictation_road::reach(c, DictationController::Status::listening));
    Q_EMIT c.dictation().segmentClosed(DictationTranscript{"one", {}, f.clock.now(), 1});
    Q_EMIT c.dictation().segmentClosed(DictationTranscript{"two", {}, f.clock.now(), 1});
    dictation_road::say(f, "the cat sat", true);
    c.dictationRoad().toggleDictation();
    ASSERT_TRUE(dictation_road::reach(c, DictationController::Status::idle));
    ASSERT_TRUE(spinUntil([&] { return f.engine->isHolding(); }));
    c.cancelInFlightWork();
    f.engine->release();
    drainEvents();
    EXPECT_EQ(f.history(), QStringList{"Dictation: one two the cat sat"});
}

TEST(DictationSteps, ANewDictationDropsAStepRunInFlight) {
    StepsFixture f({"action:fix", "copy"}, {{{"The cat", "The cat sat."}, nullptr, true}});
    ASSERT_TRUE(dictation_road::dictate(f, "the cat sat"));
    ASSERT_TRUE(spinUntil([&] { return f.engine->isHolding(); }));
    f.coordinator->dictationRoad().toggleDictation();
    ASSERT_TRUE(dictation_road::reach(*f.coordinator, DictationController::Status::listening));
    f.engine->release();
    drainEvents();
    EXPECT_TRUE(f.popup().model().phase().is(PopupPhase::dictating));
    EXPECT_FALSE(f.pasteboard.contents.contains(PasteboardType::string));
    f.coordinator->dictation().cancel();
}
