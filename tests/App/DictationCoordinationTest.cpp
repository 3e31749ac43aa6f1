// The coordinator's dictation road over the doubles: the popup follows the session, and the
// finished transcript reaches the save choice and, from its Copy row, the clipboard and history.
#include "Clipboard/ClipboardWriter.h"
#include "CoordinatorFixture.h"
#include "DictationDriver.h"
#include "Clipboard/HistoryPause.h"
#include "Dictation/DictationLexicon.h"
#include "Platform/LinuxAppleScriptRunner.h"
#include "Platform/Logger.h"
#include "MenuBar/MenuBarModel.h"
#include "Popup/PopupModel.h"
#include "support/SignalListeners.h"

#include <QFile>

#include <gtest/gtest.h>

using Status = DictationController::Status;
using testing_support::drainEvents;
using testing_support::spinUntil;

using dictation_road::dictating;
using dictation_road::reach;
using dictation_road::say;

TEST(DictationCoordination, TheTranscriptGoesFromTheSaveChoiceToTheClipboardAndHistory) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    c.dictationRoad().toggleDictation();
    ASSERT_TRUE(f.popupShows());
    ASSERT_TRUE(dictating(f));
    EXPECT_EQ(dictating(f)->label, QStringLiteral("Preparing…"));
    ASSERT_TRUE(reach(c, Status::listening));
    EXPECT_EQ(dictating(f)->label, std::nullopt);
    EXPECT_TRUE(c.menuBar().isDictating());

    say(f, "hello there", true);
    say(f, "general", false);
    EXPECT_EQ(dictating(f)->partial, QStringLiteral("hello there general"));
    f.speech.lastAnalyzer->gates.hold("finalize");
    c.dictationRoad().toggleDictation();
    ASSERT_TRUE(dictating(f));
    EXPECT_EQ(dictating(f)->label, QStringLiteral("Finishing…"));
    f.speech.lastAnalyzer->gates.release("finalize");
    ASSERT_TRUE(reach(c, Status::idle));
    drainEvents();

    const auto* save = f.popup().model().phase().as<PopupPhase::DictationSave>();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->transcript.text, QStringLiteral("hello there general"));
    EXPECT_EQ(save->note, std::nullopt);

    const qint64 before = f.pasteboard.changeCount();
    ASSERT_TRUE(testing_support::hasListener(f.popup().model(), &PopupModel::dictationSaveRequested));
    Q_EMIT f.popup().model().dictationSaveRequested(PopupModel::DictationSaveChoice::copy, save->transcript);
    drainEvents();
    EXPECT_GT(f.pasteboard.changeCount(), before);
    EXPECT_EQ(f.pasteboard.contents.value(PasteboardType::string), QByteArray("hello there general"));
    EXPECT_TRUE(f.pasteboard.contents.contains(ClipboardWriter::generatedMarker));
    ASSERT_EQ(f.store->items().size(), 1);
    const ClipItem& clip = f.store->items().first();
    ASSERT_TRUE(clip.content.asText());
    EXPECT_EQ(clip.content.asText()->plain, QStringLiteral("hello there general"));
    EXPECT_EQ(clip.sourceApp, QStringLiteral("Dictation"));
    const auto* done = f.popup().model().phase().as<PopupPhase::Done>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->engine, QStringLiteral("PocketSphinx"));
    EXPECT_EQ(done->resultText, QStringLiteral("hello there general"));
    EXPECT_TRUE(f.defaults->string(QStringLiteral("lastRun")).value_or(QString()).endsWith("Dictation copied (3 words)"));
}

TEST(DictationCoordination, NothingHeardOrAStopBeforeTheEngineIsReadySaysSoInThePopup) {
    {
        CoordinatorFixture f;
        AppCoordinator& c = f.started();
        c.dictationRoad().toggleDictation();
        ASSERT_TRUE(reach(c, Status::listening));
        c.dictationRoad().toggleDictation();
        ASSERT_TRUE(reach(c, Status::idle));
        drainEvents();
        const auto* failed = f.popup().model().phase().as<PopupPhase::Failed>();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->message, QStringLiteral("Didn't hear anything — nothing to save"));
    }
    {
        CoordinatorFixture f;
        f.speech.gates.hold("format");
        AppCoordinator& c = f.started();
        c.dictationRoad().toggleDictation();
        ASSERT_TRUE(spinUntil([&] { return f.speech.calls.value("format") == 1; }));
        c.dictationRoad().toggleDictation();
        EXPECT_EQ(c.dictation().status(), Status::idle);
        ASSERT_TRUE(f.popupShows());
        const auto* failed = f.popup().model().phase().as<PopupPhase::Failed>();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->message, DictationController::kNotReadyCancelled);
        f.speech.gates.release("format");
        drainEvents();
    }
}

TEST(DictationCoordination, AFailureReachesThePopup) {
    CoordinatorFixture f;
    f.microphone->startError = QStringLiteral("No microphone is available");
    AppCoordinator& c = f.started();
    c.dictationRoad().toggleDictation();
    ASSERT_TRUE(spinUntil([&] { return f.popup().model().phase().is(PopupPhase::failed); }));
    EXPECT_EQ(f.popup().model().phase().as<PopupPhase::Failed>()->message,
              QStringLiteral("Couldn't start dictation: No microphone is available"));
    EXPECT_EQ(c.dictation().status(), Status::idle);
}

TEST(DictationCoordination, HoldAndToggleModes) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    f.defaults->set(QStringLiteral("dictationActivation"), QStringLiteral("hold"));
    // A brush of the key latches: the session keeps recording until the next press.
    c.dictationRoad().dictateHotKeyPressed();
    ASSERT_TRUE(reach(c, Status::listening));
    f.clock.advance(0.2);
    c.dictationRoad().dictateHotKeyReleased();
    EXPECT_EQ(c.dictation().status(), Status::listening);
    EXPECT_FALSE(Logger::sessionLines().filter("Dictation latched: held under 350 ms — the next press stops it").isEmpty());
    say(f, "latched words", true);
    c.dictationRoad().dictateHotKeyPressed();
    ASSERT_TRUE(reach(c, Status::idle));
    c.dictationRoad().dictateHotKeyReleased();  // the release after the stopping press changes nothing
    drainEvents();
    ASSERT_TRUE(f.popup().model().phase().as<PopupPhase::DictationSave>());
    EXPECT_EQ(f.popup().model().phase().as<PopupPhase::DictationSave>()->transcript.text, "latched words");

    // Held past the threshold, the release stops.
    c.dictationRoad().dictateHotKeyPressed();
    ASSERT_TRUE(reach(c, Status::listening));
    say(f, "held words", true);
    f.clock.advance(0.5);
    c.dictationRoad().dictateHotKeyReleased();
    ASSERT_TRUE(reach(c, Status::idle));

    // Toggle: releases never stop; the second press does.
    f.defaults->set(QStringLiteral("dictationActivation"), QStringLiteral("toggle"));
    c.dictationRoad().dictateHotKeyPressed();
    ASSERT_TRUE(reach(c, Status::listening));
    f.clock.advance(2);
    c.dictationRoad().dictateHotKeyReleased();
    EXPECT_EQ(c.dictation().status(), Status::listening);
    c.dictationRoad().dictateHotKeyPressed();
    ASSERT_TRUE(reach(c, Status::idle));
}

TEST(DictationCoordination, CountdownLabelMentionsAKeyOnlyWithTheKeyTap) {
    for (const bool tap : {true, false}) {
        CoordinatorFixture f;
        // The key tap runs only where a trigger needs it.
        f.defaults->set(QStringLiteral("pickTextTriggerEnabled"), tap);
        f.keyTap.startFails = !tap;
        AppCoordinator& c = f.started();
        c.dictationRoad().toggleDictation();
        ASSERT_TRUE(reach(c, Status::listening));
        Q_EMIT c.dictation().pauseCountdownChanged(true);
        EXPECT_EQ(dictating(f)->label, tap ? QStringLiteral("Stopping — speak or press a key to continue")
                                           : QStringLiteral("Stopping — speak to continue"));
        Q_EMIT c.dictation().pauseCountdownChanged(false);
        EXPECT_EQ(dictating(f)->label, std::nullopt);
        c.dictation().cancel();
    }
}

TEST(DictationCoordination, SaveAsClipAndWhyItFellBackToTheClipboard) {
    struct Case {
        const char* name;
        std::function<void(CoordinatorFixture&)> setUp;
        std::optional<QString> failure;  // none: saved to history
    };
    const std::vector<Case> cases{
        {"history on", [](CoordinatorFixture&) {}, std::nullopt},
        {"history off", [](CoordinatorFixture& f) { f.store->setEnabled(false); },
         QStringLiteral("Clipboard history is off — copied to the clipboard instead")},
        {"history paused", [](CoordinatorFixture& f) { f.store->setPause(HistoryPause{}); },
         QStringLiteral("Clipboard history is paused — copied to the clipboard instead")},
    };
    for (const Case& c : cases) {
        CoordinatorFixture f;
        f.started();
        c.setUp(f);
        ASSERT_TRUE(dictation_road::dictate(f, "keep this thought")) << c.name;
        const auto* save = f.popup().model().phase().as<PopupPhase::DictationSave>();
        ASSERT_TRUE(save) << c.name;
        Q_EMIT f.popup().model().dictationSaveRequested(PopupModel::DictationSaveChoice::clip, save->transcript);
        drainEvents();
        if (!c.failure) {
            ASSERT_EQ(f.store->items().size(), 1) << c.name;
            EXPECT_EQ(f.store->items().first().sourceApp, QStringLiteral("Dictation"));
            const auto* done = f.popup().model().phase().as<PopupPhase::Done>();
            ASSERT_TRUE(done) << c.name;
            EXPECT_EQ(done->label, QStringLiteral("Saved to History"));
            EXPECT_FALSE(f.pasteboard.contents.contains(PasteboardType::string)) << c.name;
            continue;
        }
        EXPECT_TRUE(f.store->items().isEmpty()) << c.name;
        EXPECT_EQ(f.pasteboard.contents.value(PasteboardType::string), QByteArray("keep this thought")) << c.name;
        const auto* failed = f.popup().model().phase().as<PopupPhase::Failed>();
        ASSERT_TRUE(failed) << c.name;
        EXPECT_EQ(failed->message, *c.failure) << c.name;
    }
}

TEST(DictationCoordination, SaveAsFileProposesADatedNameAndACancelKeepsTheChoice) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    QStringList asked;
    QString answer;  // cancelled first
    c.dictationRoad().dictationSavePanel = [&](const QString& folder, const QString& name) {
        asked << folder << name;
        return answer;
    };
    ASSERT_TRUE(dictation_road::dictate(f, "file me away"));
    const auto* save = f.popup().model().phase().as<PopupPhase::DictationSave>();
    ASSERT_TRUE(save);
    const DictationTranscript transcript = save->transcript;
    Q_EMIT f.popup().model().dictationSaveRequested(PopupModel::DictationSaveChoice::file, transcript);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].startsWith("Dictation ") && asked[1].endsWith(".txt")) << asked[1].toStdString();
    EXPECT_EQ(asked[1], "Dictation " + f.clock.now().toLocalTime().toString("yyyy-MM-dd 'at' HH.mm.ss") + ".txt");
    // Cancelled: the choice stays another 60 s.
    f.clock.advance(59);
    drainEvents();
    EXPECT_TRUE(f.popupShows());
    EXPECT_TRUE(f.popup().model().phase().is(PopupPhase::dictationSave));
    answer = f.dir.filePath("saved.txt");
    Q_EMIT f.popup().model().dictationSaveRequested(PopupModel::DictationSaveChoice::file, transcript);
    QFile file(answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("file me away"));
    const auto* saved = f.popup().model().phase().as<PopupPhase::Saved>();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path, answer);
    // The notice's click shows the file in the file manager.
    Q_EMIT f.popup().model().revealSavedRequested(saved->path);
    EXPECT_EQ(f.workspace.revealed, QStringList{answer});
}

TEST(DictationCoordination, StepsSwitchedOnButEveryStepOffOffersTheSaveChoice) {
    CoordinatorFixture f;
    f.started();
    f.defaults->set(QStringLiteral("dictationAutomationEnabled"), true);
    f.defaults->set(QStringLiteral("dictationAutomationSteps"), QStringList{"off:copy", "off:paste"});
    ASSERT_TRUE(dictation_road::dictate(f, "just offer it"));
    const auto* save = f.popup().model().phase().as<PopupPhase::DictationSave>();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->note, std::nullopt);
    EXPECT_TRUE(f.store->items().isEmpty());
}

TEST(DictationCoordination, SendToNotesSaysWhyItCannotHere) {
    CoordinatorFixture f;
    f.started();
    ASSERT_TRUE(dictation_road::dictate(f, "a note to self"));
    const auto* save = f.popup().model().phase().as<PopupPhase::DictationSave>();
    ASSERT_TRUE(save);
    Q_EMIT f.popup().model().dictationSaveRequested(PopupModel::DictationSaveChoice::notes, save->transcript);
    drainEvents();
    const auto* failed = f.popup().model().phase().as<PopupPhase::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, LinuxAppleScriptRunner::dictationUnavailableSentence());
    EXPECT_FALSE(failed->message.contains(QStringLiteral("this action's destination")));
    EXPECT_TRUE(f.store->items().isEmpty());
}
