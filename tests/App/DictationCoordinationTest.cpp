// The coordinator's dictation road over the doubles: the popup follows the session, and the
// finished transcript reaches the save choice and, from its Copy row, the clipboard and history.
#include "Clipboard/ClipboardWriter.h"
#include "CoordinatorFixture.h"
#include "Dictation/DictationLexicon.h"
#include "MenuBar/MenuBarController.h"
#include "Popup/PopupModel.h"

#include <gtest/gtest.h>

using Status = DictationController::Status;
using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

const PopupPhase::Dictating* dictating(CoordinatorFixture& f) { return f.popup().model().phase().as<PopupPhase::Dictating>(); }

void say(CoordinatorFixture& f, const QString& text, bool isFinal) {
    SpeechResult r;
    r.text = text;
    r.isFinal = isFinal;
    f.speech.lastAnalyzer->deliver(r);
}

bool reach(AppCoordinator& c, Status s) {
    return spinUntil([&] { return c.dictation().status() == s; }, 10000);
}

}  // namespace

TEST(DictationCoordination, TheTranscriptGoesFromTheSaveChoiceToTheClipboardAndHistory) {
    CoordinatorFixture f;
    AppCoordinator& c = f.started();
    c.toggleDictation();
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
    c.toggleDictation();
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
    ASSERT_TRUE(f.popup().model().onDictationSave);
    f.popup().model().onDictationSave(PopupModel::DictationSaveChoice::copy, save->transcript);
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
        c.toggleDictation();
        ASSERT_TRUE(reach(c, Status::listening));
        c.toggleDictation();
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
        c.toggleDictation();
        ASSERT_TRUE(spinUntil([&] { return f.speech.calls.value("format") == 1; }));
        c.toggleDictation();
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
    c.toggleDictation();
    ASSERT_TRUE(spinUntil([&] { return f.popup().model().phase().is(PopupPhase::failed); }));
    EXPECT_EQ(f.popup().model().phase().as<PopupPhase::Failed>()->message,
              QStringLiteral("Couldn't start dictation: No microphone is available"));
    EXPECT_EQ(c.dictation().status(), Status::idle);
}
