#include "Dictation/DictationController.h"
#include "Dictation/DictationLexicon.h"
#include "Dictation/DictationPauseStop.h"
#include "Dictation/DictationWarmup.h"
#include "Dictation/TranscriptArchive.h"
#include "Base/AtomicFile.h"
#include "Platform/Logger.h"
#include "Platform/MicrophonePermission.h"
#include "Platform/UserDefaults.h"
#include "support/EventLoopUtil.h"
#include "support/FakeAudioInput.h"
#include "support/FakeSpeechEngine.h"
#include "support/MissingCollaborator.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using Status = DictationController::Status;
using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// A microphone permission whose prompt the test answers.
class FakePermission final : public MicrophonePermission {
public:
    Status current = Status::granted;
    bool answer = true;
    CallGates gates;  // "prompt"
    Status status() const override { return current; }
    QCoro::Task<bool> request() override {
        co_await gates.pass(QStringLiteral("prompt"));
        const bool a = answer;
        co_return a;
    }
};

QString statusName(Status s) {
    switch (s) {
    case Status::idle: return QStringLiteral("idle");
    case Status::preparing: return QStringLiteral("preparing");
    case Status::downloadingModel: return QStringLiteral("downloadingModel");
    case Status::listening: return QStringLiteral("listening");
    case Status::finishing: return QStringLiteral("finishing");
    }
    return {};
}

// One second of quiet 48 kHz stereo sound, as the fake input delivers it.
PcmBuffer microphoneSecond(double seconds = 1.0) {
    PcmBuffer b;
    b.format = PcmFormat{48000, 2, PcmFormat::Sample::float32};
    b.floats.assign(size_t(48000 * seconds) * 2, 0.01f);
    return b;
}

// The 48 → 16 kHz resampler holds back a few frames of history.
constexpr qint64 kResamplerDelay = 32;

QStringList logLines(const QString& part) { return Logger::sessionLines().filter(part); }

struct SessionFixture {
    ManualClock clock;
    const qint64 base = clock.now().toMSecsSinceEpoch();
    FakeSpeechEngine engine;
    DictationWarmup warmup{engine, [this] { return uptime(); }};
    std::shared_ptr<FakeAudioInputState> audio = std::make_shared<FakeAudioInputState>();
    FakePermission permission;
    UserDefaults defaults;
    QTemporaryDir dir;
    std::unique_ptr<DictationController> controller;
    QStringList events;
    QList<double> eventTimes;
    std::vector<DictationTranscript> finished, segments;

    SessionFixture() {
        warmup.currentLocale = [] { return QStringLiteral("en-US"); };
        controller = std::make_unique<DictationController>(environment());
        DictationController& c = *controller;
        QObject::connect(&c, &DictationController::statusChanged,
                         [this](Status s) { note(QStringLiteral("status:") + statusName(s)); });
        QObject::connect(&c, &DictationController::liveTranscriptChanged,
                         [this](const QString& t) { note(QStringLiteral("live:") + t); });
        QObject::connect(&c, &DictationController::finished, [this](const DictationTranscript& t) {
            finished.push_back(t);
            note(QStringLiteral("finished:") + t.text);
        });
        QObject::connect(&c, &DictationController::failed, [this](const QString& m, bool settings) {
            note(QStringLiteral("failed:") + m + (settings ? QStringLiteral("|settings") : QString()));
        });
        QObject::connect(&c, &DictationController::pauseStopReached, [this] { note(QStringLiteral("pauseStop")); });
        QObject::connect(&c, &DictationController::pauseCountdownChanged,
                         [this](bool on) { note(on ? QStringLiteral("countdown:on") : QStringLiteral("countdown:off")); });
        QObject::connect(&c, &DictationController::segmentClosed, [this](const DictationTranscript& t) {
            segments.push_back(t);
            note(QStringLiteral("segment:") + t.text);
        });
        QObject::connect(&c, &DictationController::silenceEnded, [this] { note(QStringLiteral("silenceEnd")); });
    }
    ~SessionFixture() {
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
        drainEvents();
    }

    DictationController::Environment environment() {
        DictationController::Environment env;
        env.warmup = &warmup;
        env.makeInput = FakeAudioInput::factory(audio);
        env.permission = &permission;
        env.clock = &clock;
        env.uptime = [this] { return uptime(); };
        env.defaults = &defaults;
        env.transcriptFolder = QDir(dir.path()).filePath(QStringLiteral("Dictation"));
        return env;
    }
    double uptime() const { return double(clock.now().toMSecsSinceEpoch() - base) / 1000.0; }
    void note(const QString& e) {
        events << e;
        eventTimes << uptime();
    }
    DictationController& c() { return *controller; }
    FakeSpeechAnalyzer* analyzer() { return engine.lastAnalyzer; }
    // The engine prepared beforehand, as the background warm-up leaves it.
    void warm() {
        testing_support::waitFor(warmup.probe());
        ASSERT_TRUE(warmup.isReady());
    }
    bool reach(Status s) { return spinUntil([&] { return c().status() == s; }, 10000); }
    void listen() {
        c().start();
        ASSERT_TRUE(reach(Status::listening)) << events.join(u',').toStdString();
        events.clear();
        eventTimes.clear();
    }
    void say(const QString& text, bool isFinal, QList<SpeechWord> words = {}) {
        SpeechResult r;
        r.text = text;
        r.isFinal = isFinal;
        r.words = std::move(words);
        analyzer()->deliver(r);
    }
    void stopAndFinish() {
        c().stop();
        ASSERT_TRUE(reach(Status::idle));
        drainEvents();
    }
    QString transcriptPath() const { return c().lastTranscriptPath(); }
    DictationController& c() const { return *controller; }
    // Moves time on in watchdog ticks.
    void wait(double seconds) { testing_support::advanceInSteps(clock, seconds, DictationController::kWatchdogPeriod); }
    // When an event came, in uptime seconds; -1 when it did not.
    double timeOf(const QString& e) const {
        const qsizetype i = events.indexOf(e);
        return i < 0 ? -1 : eventTimes.at(i);
    }
};

}  // namespace

TEST(DictationController, SessionRunsToATranscriptWithTheReplacementsAndKeepsItsFile) {
    SessionFixture f;
    f.defaults.set(DictationLexicon::kRulesKey, DictationLexicon::encodeRules({{"world", "Earth"}}));
    f.warm();
    f.c().start();
    ASSERT_TRUE(f.reach(Status::listening));
    EXPECT_EQ(f.events, (QStringList{"status:preparing", "status:listening"}));
    f.events.clear();

    f.say("hello", false);
    f.say("hello world", true, {{"hello", 0.2, 0.3}, {" world ", 0.6, 0.4}});
    f.say("again", false);
    f.stopAndFinish();

    EXPECT_EQ(f.events, (QStringList{"live:hello", "live:hello world", "live:hello world again", "status:finishing",
                                     "status:idle", "finished:hello Earth again"}));
    ASSERT_EQ(f.finished.size(), 1u);
    const DictationTranscript& t = f.finished.front();
    EXPECT_EQ(t.words, (QList<TranscriptWord>{{"hello", 0.2, 0.3}, {"world", 0.6, 0.4}}));
    EXPECT_TRUE(f.analyzer()->finalized);
    EXPECT_FALSE(f.analyzer()->cancelled);  // finalizing ended well before the cap
    EXPECT_FALSE(f.audio->running());

    QThreadPool::globalInstance()->waitForDone();
    QFile file(f.transcriptPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.transcriptPath().toStdString();
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
    const std::optional<DictationTranscript> stored = TranscriptArchive::decode(file.readAll());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, QStringLiteral("hello Earth again"));
    EXPECT_EQ(stored->words, t.words);
    EXPECT_FALSE(logLines(QStringLiteral("Dictation finished: 3 words, 0s, 2 timed tokens")).isEmpty());
}

TEST(DictationController, ASessionThatHeardNothingFinishesEmptyAndLeavesTheLastFile) {
    SessionFixture f;
    f.warm();
    QDir().mkpath(QFileInfo(f.transcriptPath()).absolutePath());
    ASSERT_TRUE(AtomicFile::write(f.transcriptPath(), "previous").isEmpty());
    f.listen();
    f.stopAndFinish();
    EXPECT_EQ(f.events, (QStringList{"status:finishing", "status:idle", "finished:"}));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(AtomicFile::read(f.transcriptPath()), QByteArray("previous"));
}

TEST(DictationController, EveryFailureTearsTheSessionDownBeforeItIsReported) {
    struct Case {
        const char* name;
        std::function<void(SessionFixture&)> arrange;
        QString message;
    };
    const std::vector<Case> cases{
        {"denied", [](SessionFixture& f) { f.permission.current = MicrophonePermission::Status::denied; },
         "Quillory needs Microphone access to dictate|settings"},
        {"refused at the prompt",
         [](SessionFixture& f) {
             f.permission.current = MicrophonePermission::Status::undetermined;
             f.permission.answer = false;
         },
         "Quillory needs Microphone access to dictate|settings"},
        {"no locale", [](SessionFixture& f) { f.engine.supported.clear(); },
         "On-device transcription isn't available on this computer"},
        {"no format", [](SessionFixture& f) { f.engine.format.reset(); }, "The speech engine didn't offer an audio format"},
        {"model install", [](SessionFixture& f) {
             f.engine.installed.clear();
             f.engine.installation = std::make_shared<FakeSpeechInstallation>();
             f.engine.installation->error = "no network";
         },
         "Couldn't get the speech model: no network"},
        {"analyzer", [](SessionFixture& f) { f.engine.prepareAnalyzer = [](FakeSpeechAnalyzer& a) { a.startError = "busy"; }; },
         "Couldn't start dictation: busy"},
        {"microphone", [](SessionFixture& f) { f.audio->startError = "No microphone is available"; },
         "Couldn't start dictation: No microphone is available"},
        {"sound module", [](SessionFixture& f) { f.audio->startError = "Dictation's sound module could not be loaded: reinstall Quillory"; },
         "Dictation's sound module could not be loaded: reinstall Quillory"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SessionFixture f;
        k.arrange(f);
        f.c().start();
        ASSERT_TRUE(spinUntil([&] { return !f.events.filter("failed:").isEmpty(); }));
        drainEvents();
        EXPECT_EQ(f.c().status(), Status::idle);
        ASSERT_GE(f.events.size(), 2);
        EXPECT_EQ(f.events.last(), "failed:" + k.message);
        EXPECT_EQ(f.events.at(f.events.size() - 2), "status:idle");
        EXPECT_TRUE(f.finished.empty());
        EXPECT_FALSE(f.audio->running());
        if (f.analyzer() && f.analyzer()->started) EXPECT_TRUE(f.analyzer()->cancelled);
        EXPECT_FALSE(logLines("Dictation failed: " + k.message.section('|', 0, 0)).isEmpty());
    }
}

// The microphone, its permission, the uptime and the transcript's folder come from the caller:
// the controller picks none of them itself.
TEST(DictationController, EveryCollaboratorHasToBeHandedInAndAMissingOneIsNamed) {
    using Env = DictationController::Environment;
    SessionFixture f;
    testing_support::expectEachMissingOneIsNamed<Env>(
        {
            {"clock", [](Env& e) { e.clock = nullptr; }},
            {"defaults", [](Env& e) { e.defaults = nullptr; }},
            {"microphone", [](Env& e) { e.makeInput = nullptr; }},
            {"microphone permission", [](Env& e) { e.permission = nullptr; }},
            {"uptime", [](Env& e) { e.uptime = nullptr; }},
            {"transcript folder", [](Env& e) { e.transcriptFolder.clear(); }},
        },
        [&f] { return f.environment(); }, [](Env env) { DictationController controller(std::move(env)); });
    EXPECT_EQ(f.controller->lastTranscriptPath(), QDir(f.dir.path()).filePath(QStringLiteral("Dictation/last-transcript.json")));
}

TEST(DictationController, StartStopAndCancelDoNothingWhereTheyDoNotApply) {
    SessionFixture f;
    f.engine.gates.hold("format");  // a cold engine held in its preparation
    f.c().start();
    ASSERT_TRUE(spinUntil([&] { return f.engine.calls.value("format") == 1; }));
    const int g = f.c().generation();
    f.c().start();
    EXPECT_EQ(f.c().generation(), g);
    f.engine.gates.release("format");
    ASSERT_TRUE(f.reach(Status::listening));
    f.c().start();
    EXPECT_EQ(f.c().generation(), g);

    f.analyzer()->gates.hold("finalize");
    f.say("kept", true);
    f.c().stop();
    EXPECT_EQ(f.c().status(), Status::finishing);
    f.c().start();
    f.c().cancel();
    f.c().stop();
    EXPECT_EQ(f.c().status(), Status::finishing);
    EXPECT_EQ(f.c().generation(), g);
    f.analyzer()->gates.release("finalize");
    ASSERT_TRUE(f.reach(Status::idle));
    EXPECT_EQ(f.events.last(), "finished:kept");

    const QStringList before = f.events;
    f.c().cancel();
    f.c().stop();
    EXPECT_EQ(f.events, before);
}

TEST(DictationController, CancelWhileListeningDropsTheSessionSilently) {
    SessionFixture f;
    f.warm();
    f.listen();
    FakeSpeechAnalyzer* a = f.analyzer();
    f.say("half a sentence", false);
    f.c().cancel();
    drainEvents();
    EXPECT_EQ(f.events, (QStringList{"live:half a sentence", "status:idle"}));
    EXPECT_TRUE(a->cancelled);
    EXPECT_FALSE(f.audio->running());
    // Results that still come are dropped.
    a->cancelled = false;
    f.say("late", true);
    EXPECT_EQ(f.events.size(), 2);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(QFile::exists(f.transcriptPath()));
    EXPECT_FALSE(logLines("Dictation cancelled").isEmpty());
}

TEST(DictationController, ResultsAfterTheSessionFinishedAreDropped) {
    SessionFixture f;
    f.warm();
    f.listen();
    f.say("done", true);
    f.stopAndFinish();
    const QStringList before = f.events;
    f.say("after", true);
    drainEvents();
    EXPECT_EQ(f.events, before);
    EXPECT_EQ(f.finished.size(), 1u);
}

TEST(DictationController, StopWhilePreparingWithNothingHeardCancelsAndSaysSo) {
    // Preparing (cold engine, microphone not open yet) and downloading the model.
    for (const bool downloading : {false, true}) {
        SCOPED_TRACE(downloading ? "downloading" : "preparing");
        SessionFixture f;
        if (downloading) {
            f.engine.installed.clear();
            f.engine.installation = std::make_shared<FakeSpeechInstallation>();
            f.engine.installation->gates.hold("download");
        } else {
            f.engine.gates.hold("format");
        }
        f.c().start();
        const Status waiting = downloading ? Status::downloadingModel : Status::preparing;
        if (downloading) ASSERT_TRUE(f.reach(waiting));
        else ASSERT_TRUE(spinUntil([&] { return f.engine.calls.value("format") == 1; }));
        f.c().stop();
        EXPECT_EQ(f.c().status(), Status::idle);
        EXPECT_EQ(f.events.last(), "failed:Dictation cancelled — the speech engine wasn't ready");
        EXPECT_TRUE(f.events.contains("status:idle"));
        const QStringList before = f.events;
        // The preparation that ends later changes nothing.
        if (downloading) f.engine.installation->gates.release("download");
        else f.engine.gates.release("format");
        drainEvents();
        f.wait(1);
        EXPECT_EQ(f.events, before);
        EXPECT_EQ(f.engine.calls.value("analyzer"), 0);
        EXPECT_EQ(f.audio->starts.load(), 0);
        EXPECT_TRUE(f.finished.empty());
    }
}

TEST(DictationController, ALateDownloadStartOfACancelledSessionChangesNothing) {
    SessionFixture f;
    f.engine.installed.clear();
    f.engine.installation = std::make_shared<FakeSpeechInstallation>();
    f.engine.gates.hold("request");
    f.c().start();
    ASSERT_TRUE(spinUntil([&] { return f.engine.calls.value("request") == 1; }));
    f.c().cancel();
    EXPECT_EQ(f.events, (QStringList{"status:preparing", "status:idle"}));
    f.engine.gates.release("request");
    drainEvents();
    spinUntil([&] { return f.engine.installation->runs == 1; }, 2000);
    drainEvents();
    EXPECT_EQ(f.events, (QStringList{"status:preparing", "status:idle"}));
    EXPECT_EQ(f.c().status(), Status::idle);
}

TEST(DictationController, StopWhilePreparingTranscribesWhatTheEarlyMicrophoneHeard) {
    SessionFixture f;
    f.warm();
    f.engine.prepareAnalyzer = [](FakeSpeechAnalyzer& a) {
        a.gates.hold("start");
        a.onFinalize = [&a] {
            SpeechResult r;
            r.text = "said while preparing";
            r.isFinal = true;
            a.deliver(r);
        };
    };
    f.c().start();
    ASSERT_TRUE(spinUntil([&] { return f.audio->running() && f.analyzer(); }));
    f.audio->play(microphoneSecond());
    f.c().stop();
    EXPECT_EQ(f.c().status(), Status::finishing);
    f.analyzer()->gates.release("start");
    ASSERT_TRUE(f.reach(Status::idle));
    drainEvents();
    EXPECT_EQ(f.events, (QStringList{"status:preparing", "status:finishing", "live:said while preparing", "status:idle",
                                     "finished:said while preparing"}));
    EXPECT_NEAR(f.analyzer()->pushedFrames(), 16000, kResamplerDelay);
    EXPECT_FALSE(logLines("Dictation carried 1.00s of opening audio into the engine (dropped 0.00s)").isEmpty());
}

TEST(DictationController, TheMicrophoneOpensFirstWhenTheEngineIsWarmAndLastWhenItIsNot) {
    {
        SessionFixture f;
        f.warm();
        f.engine.prepareAnalyzer = [](FakeSpeechAnalyzer& a) { a.gates.hold("start"); };
        f.c().start();
        ASSERT_TRUE(spinUntil([&] { return f.audio->running() && f.analyzer(); }));
        f.audio->play(microphoneSecond(0.5));
        EXPECT_EQ(f.analyzer()->pushedFrames(), 0);  // waits in the start-up buffer
        f.analyzer()->gates.release("start");
        ASSERT_TRUE(f.reach(Status::listening));
        EXPECT_NEAR(f.analyzer()->pushedFrames(), 8000, kResamplerDelay);
        f.audio->play(microphoneSecond(0.25));
        EXPECT_NEAR(f.analyzer()->pushedFrames(), 12000, kResamplerDelay);
        const QStringList lines = logLines("Dictation listening (locale en-US, mic first): ");
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().contains("permission 0ms (cached), locale 0ms (cached)")) << lines.last().toStdString();
        EXPECT_FALSE(logLines("Dictation carried 0.50s of opening audio into the engine (dropped 0.00s)").isEmpty());
    }
    {
        SessionFixture f;
        f.engine.prepareAnalyzer = [&f](FakeSpeechAnalyzer& a) {
            EXPECT_EQ(f.audio->starts.load(), 0);  // no microphone before the engine is ready
            (void)a;
        };
        f.listen();
        EXPECT_EQ(f.audio->starts.load(), 1);
        EXPECT_FALSE(logLines("Dictation listening (locale en-US, mic last): ").isEmpty());
    }
}

TEST(DictationController, ThePermissionPromptAndTheVocabularyAreTracedSteps) {
    SessionFixture f;
    f.warm();
    f.permission.current = MicrophonePermission::Status::undetermined;
    f.permission.gates.hold("prompt");
    f.defaults.set(DictationLexicon::kWordsKey, QStringList{"Quillory", "PocketSphinx"});
    f.engine.prepareAnalyzer = [](FakeSpeechAnalyzer& a) { a.contextError = "PocketSphinx can’t be steered toward particular words"; };
    f.c().start();
    f.clock.advance(1.5);  // the user reads the question
    f.permission.gates.release("prompt");
    ASSERT_TRUE(f.reach(Status::listening));
    EXPECT_EQ(f.analyzer()->context, (QStringList{"Quillory", "PocketSphinx"}));
    EXPECT_FALSE(logLines("Couldn't set dictation vocabulary: PocketSphinx can’t be steered toward particular words").isEmpty());
    const QStringList lines = logLines("Dictation listening (locale en-US, mic ");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains("permission 1500ms, ")) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().contains("context 0ms")) << lines.last().toStdString();
}

TEST(DictationController, ARecognitionThatBreaksOffStopsAListeningSessionAndIsDroppedOnceItEnds) {
    SpeechResult broke;
    broke.failure = QStringLiteral("the decoder failed");
    {
        SessionFixture f;
        f.warm();
        f.listen();
        f.say("so far", true);
        f.analyzer()->deliver(broke);
        ASSERT_TRUE(f.reach(Status::idle));
        drainEvents();
        EXPECT_EQ(f.events.last(), "failed:Transcription stopped: the decoder failed");
        EXPECT_TRUE(f.finished.empty());
        EXPECT_TRUE(f.analyzer()->cancelled);
        EXPECT_FALSE(f.audio->running());
    }
    {
        // While the session finishes, what was heard is kept and the failure goes unreported.
        SessionFixture f;
        f.warm();
        f.listen();
        f.say("kept", true);
        f.analyzer()->gates.hold("finalize");
        f.c().stop();
        ASSERT_TRUE(f.reach(Status::finishing));
        f.analyzer()->deliver(broke);
        f.analyzer()->gates.release("finalize");
        ASSERT_TRUE(f.reach(Status::idle));
        drainEvents();
        EXPECT_EQ(f.events.last(), "finished:kept");
        EXPECT_TRUE(f.events.filter("failed:").isEmpty());
    }
}

TEST(DictationController, TheFinalizeCapCancelsOnlyWhenReached) {
    SessionFixture f;
    f.warm();
    f.listen();
    f.say("so far", true);
    f.say("pending", false);
    f.analyzer()->gates.hold("finalize");
    f.c().stop();
    f.wait(DictationController::kFinalizeTimeout - 0.25);
    EXPECT_EQ(f.c().status(), Status::finishing);
    EXPECT_FALSE(f.analyzer()->cancelled);
    f.wait(0.5);
    ASSERT_TRUE(f.reach(Status::idle));
    drainEvents();
    EXPECT_TRUE(f.analyzer()->cancelled);
    EXPECT_EQ(f.events.last(), "finished:so far pending");
}

// --- The pause watchdog.

TEST(DictationPauseStop, StoredLengths) {
    UserDefaults d;
    EXPECT_EQ(DictationPauseStop::threshold(d), 2.0);
    const std::vector<std::pair<QVariant, double>> cases{
        {5, 3.0}, {1, 1.5}, {QStringLiteral("2.5"), 2.0}, {2.5, 2.5}, {std::nan(""), 2.0}, {true, 2.0}};
    for (const auto& [stored, expected] : cases) {
        d.set(DictationPauseStop::kSecondsKey, stored);
        EXPECT_EQ(DictationPauseStop::threshold(d), expected) << stored.toString().toStdString();
    }
    EXPECT_EQ(DictationPauseStop::label(1.5), "1.5 seconds");
    EXPECT_EQ(DictationPauseStop::choices(), (QList<double>{1.5, 2, 2.5, 3}));
}

TEST(DictationPauseWatchdog, APauseCountsDownThenStops) {
    SessionFixture f;
    f.defaults.set(DictationPauseStop::kEnabledKey, true);
    f.warm();
    f.listen();
    ASSERT_TRUE(f.c().isWatchdogRunning());
    f.wait(5);  // no final result yet: no countdown however long the silence
    EXPECT_TRUE(f.events.isEmpty());
    const double spoke = f.uptime();
    f.say("stop here", true);
    f.wait(4);
    EXPECT_EQ(f.events, (QStringList{"live:stop here", "countdown:on", "pauseStop"}));
    EXPECT_DOUBLE_EQ(f.timeOf("countdown:on") - spoke, 2.0);
    EXPECT_DOUBLE_EQ(f.timeOf("pauseStop") - spoke, 3.0);
    EXPECT_FALSE(f.c().isWatchdogRunning());
    EXPECT_EQ(f.c().status(), Status::listening);  // the owner stops it
}

TEST(DictationPauseWatchdog, TimedWordsPlaceTheLastSpeechOnTheAudioTimeline) {
    SessionFixture f;
    f.defaults.set(DictationPauseStop::kEnabledKey, true);
    f.warm();
    f.listen();
    const double epoch = f.uptime();
    f.wait(3);
    // Recognised late, but the word ended 2.5 s into the audio.
    f.say("late", true, {{"late", 2.0, 0.5}});
    EXPECT_DOUBLE_EQ(*f.c().pausePolicy().lastSpeechAt, epoch + 2.5);
    EXPECT_TRUE(f.c().pausePolicy().isArmed);
    f.wait(1.5);
    EXPECT_DOUBLE_EQ(f.timeOf("countdown:on"), epoch + 4.5);
}

TEST(DictationPauseWatchdog, AKeystrokeDefersTheStop) {
    SessionFixture f;
    f.defaults.set(DictationPauseStop::kEnabledKey, true);
    f.warm();
    f.listen();
    f.c().deferPauseStop();  // outside a countdown: nothing
    EXPECT_TRUE(f.events.isEmpty());
    const qsizetype deferLines = logLines("Dictation pause-stop deferred").size();
    EXPECT_EQ(deferLines, 0);
    f.say("words", true);
    f.wait(2.5);
    ASSERT_TRUE(f.c().isPauseCountingDown());
    const double key = f.uptime();
    f.c().deferPauseStop();
    EXPECT_EQ(f.events.last(), "countdown:off");
    EXPECT_EQ(logLines("Dictation pause-stop deferred — a keystroke arrived mid-countdown").size(), 1);
    f.events.clear();
    f.eventTimes.clear();
    f.wait(3.5);
    EXPECT_EQ(f.events, (QStringList{"countdown:on", "pauseStop"}));
    EXPECT_DOUBLE_EQ(f.timeOf("countdown:on") - key, 2.0);
}

TEST(DictationPauseWatchdog, HoldModeOrTheSettingSwitchedOffCallsTheCountdownOff) {
    for (const bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "hold mode" : "switched off");
        SessionFixture f;
        f.defaults.set(DictationPauseStop::kEnabledKey, true);
        f.warm();
        f.listen();
        f.say("words", true);
        f.wait(2.25);
        ASSERT_TRUE(f.c().isPauseCountingDown());
        if (hold) f.defaults.set("dictationActivation", "hold");
        else f.defaults.set(DictationPauseStop::kEnabledKey, false);
        const double changed = f.uptime();
        f.wait(5);
        EXPECT_EQ(f.events, (QStringList{"live:words", "countdown:on", "countdown:off"}));
        EXPECT_DOUBLE_EQ(f.timeOf("countdown:off") - changed, 0.25);
    }
}

TEST(DictationPauseWatchdog, SegmentsAreCutAtPausesAndALongSilenceEndsTheSession) {
    SessionFixture f;
    f.defaults.set("dictationSegmentMode", true);
    f.defaults.set("dictationAutomationEnabled", true);
    f.defaults.set(DictationPauseStop::kEnabledKey, true);  // segments win over pause stop
    f.warm();
    f.listen();
    EXPECT_TRUE(f.c().isSegmenting());
    EXPECT_FALSE(logLines("Dictation segmenting: boundary 2.500000s, session ends after 15.000000s of silence").isEmpty());
    const double spoke = f.uptime();
    f.say("first part", true);
    f.say("and then", false);  // still pending at the cut
    f.wait(16);
    EXPECT_EQ(f.events, (QStringList{"live:first part", "live:first part and then", "live:and then",
                                     "segment:first part", "silenceEnd"}));
    EXPECT_DOUBLE_EQ(f.timeOf("segment:first part") - spoke, 2.5);
    EXPECT_DOUBLE_EQ(f.timeOf("silenceEnd") - spoke, 15.0);
    EXPECT_EQ(f.c().segmentCount(), 1);
    EXPECT_FALSE(logLines("Dictation segment 1 closed: 2 words — same analyzer and microphone (session").isEmpty());
    f.events.clear();
    f.stopAndFinish();
    // The final transcript holds only what came after the cut: the pending partial.
    EXPECT_EQ(f.events.last(), "finished:and then");
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(TranscriptArchive::decode(AtomicFile::read(f.transcriptPath()))->text, "and then");
}

TEST(DictationPauseWatchdog, NoWatchdogRunsWithBothSettingsOff) {
    SessionFixture f;
    f.defaults.set("dictationSegmentMode", true);  // segments need the post-dictation steps on too
    f.warm();
    f.listen();
    EXPECT_FALSE(f.c().isWatchdogRunning());
    EXPECT_FALSE(f.c().isSegmenting());
    f.say("words", true);
    f.wait(20);
    EXPECT_EQ(f.events, (QStringList{"live:words"}));
}
