// Dictation through the real speech engine and a sound server of the test's own, whose microphone
// plays a spoken recording the moment the session listens.
#include "Dictation/DictationController.h"
#include "Dictation/DictationWarmup.h"
#include "Platform/LinuxMicrophonePermission.h"
#include "Platform/Logger.h"
#include "Platform/PocketSphinxSpeechEngine.h"
#include "Platform/AudioInputModule.h"
#include "support/TestPaths.h"
#include "Platform/UserDefaults.h"
#include "Platform/WavFileAudioInput.h"
#include "support/EventLoopUtil.h"
#include "support/ManualClock.h"
#include "support/PrivatePulseAudio.h"
#include "support/SpokenRecording.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using testing_support::spinUntil;

namespace {

int logCount(const QString& part) { return int(Logger::sessionLines().filter(part).size()); }
std::string dictationLog() { return Logger::sessionLines().filter(QStringLiteral("ictation")).join(u'\n').toStdString(); }

struct SoundServerFixture {
    QTemporaryDir dir;
    ManualClock clock;
    PocketSphinxSpeechEngine engine{PocketSphinxSpeechEngine::defaultSystemFolder(), dir.filePath("SpeechModels"), clock};
    DictationWarmup warmup{engine, systemUptime};
    UserDefaults defaults;
    std::unique_ptr<DictationController> controller;
    std::vector<DictationTranscript> finished;
    QStringList failures;
    LinuxMicrophonePermission permission;

    SoundServerFixture() {
        warmup.currentLocale = [] { return QStringLiteral("en-US"); };
        DictationController::Environment env;
        env.warmup = &warmup;
        env.makeInput = AudioInputModule::factory(testing_support::audioInputModule());
        env.clock = &clock;
        env.permission = &permission;
        env.uptime = systemUptime;
        env.defaults = &defaults;
        env.transcriptFolder = dir.filePath("Dictation");
        controller = std::make_unique<DictationController>(env);
        QObject::connect(controller.get(), &DictationController::finished,
                         [this](const DictationTranscript& t) { finished.push_back(t); });
        QObject::connect(controller.get(), &DictationController::failed, [this](const QString& m, bool) { failures << m; });
    }
    ~SoundServerFixture() {
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
        testing_support::drainEvents();
    }

    // Presses "dictate", plays the recording into the microphone as soon as the session listens,
    // and stops once it has played; the finished transcript's text, lower case.
    QString dictate(PrivatePulseAudio& pulse, const QString& wav) {
        PcmBuffer samples;
        if (!WavFileAudioInput::read(wav, samples).isEmpty()) return QStringLiteral("<unreadable recording>");
        const double seconds = double(samples.frameLength()) / samples.format.sampleRate;
        const size_t before = finished.size();
        controller->start();
        if (!spinUntil([&] { return controller->status() == DictationController::Status::listening; }, 20000))
            return QStringLiteral("<not listening: ") + failures.join(u'|') + u'>';
        if (!pulse.play(wav)) return QStringLiteral("<the recording did not play>");
        spinUntil([] { return false; }, int(seconds * 1000) + 800);  // it plays in real time
        controller->stop();
        if (!spinUntil([&] { return finished.size() > before; }, 40000)) return QStringLiteral("<no transcript>");
        return finished.back().text.toLower();
    }
};

}  // namespace

// The warm-up leaves the decoder unbuilt; the key press builds it while the microphone records,
// so the words spoken right after the press are in the transcript. A minute after the dictation
// the decoder is freed, and the next dictation builds it again.
TEST(DictationSoundServer, FirstSecondsWordsAreTranscribedAndTheDecoderIsBuiltAgainAfterItsRelease) {
    SoundServerFixture f;
    // Speech begins a fifth of a second into the recording.
    const QString first = testing_support::makeSpokenRecording(f.dir.path(), "first", "the weather is nice today",
                                                               22050, 0.2);
    const QString second = testing_support::makeSpokenRecording(f.dir.path(), "second", "hello world, this is a test", 22050, 0.2);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty()) << "espeak-ng and sox are needed";
    PrivatePulseAudio pulse(22050);
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();

    testing_support::waitFor(f.warmup.probe(), 30000);
    ASSERT_TRUE(f.warmup.isReady());
    const QString locale = QStringLiteral("en-US");
    EXPECT_FALSE(f.engine.hasKeptDecoder(locale));
    const QString built = QStringLiteral("Speech decoder built for en-US"), released = QStringLiteral("Speech decoder released for en-US");
    const int builtBefore = logCount(built), releasedBefore = logCount(released);
    EXPECT_EQ(logCount(built), builtBefore) << "the warm-up built a decoder";

    const QString heard = f.dictate(pulse, first);
    // "the weather" is spoken within the first second after the key.
    EXPECT_TRUE(heard.startsWith("the weather")) << heard.toStdString() << "\n" << dictationLog();
    EXPECT_EQ(logCount(built), builtBefore + 1);
    EXPECT_TRUE(f.engine.hasKeptDecoder(locale));

    // Kept for a minute after the dictation, then freed.
    f.clock.advance(PocketSphinxSpeechEngine::kKeepDecoderSeconds - 1);
    EXPECT_TRUE(f.engine.hasKeptDecoder(locale));
    f.clock.advance(1);
    EXPECT_FALSE(f.engine.hasKeptDecoder(locale));
    EXPECT_EQ(logCount(released), releasedBefore + 1);

    const QString again = f.dictate(pulse, second);
    EXPECT_TRUE(again.contains("hello") || again.contains("world") || again.contains("test")) << again.toStdString();
    EXPECT_EQ(logCount(built), builtBefore + 2);
    EXPECT_TRUE(f.failures.isEmpty()) << f.failures.join(u'|').toStdString();
}
