#include "Dictation/DictationAudioPipeline.h"
#include "Platform/AudioInputModule.h"
#include "support/TestPaths.h"
#include "Platform/WavFileAudioInput.h"
#include "support/EventLoopUtil.h"
#include "support/PrivatePulseAudio.h"
#include "support/SpokenRecording.h"
#include "support/WaitFor.h"

#include <QTemporaryDir>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>



TEST(QtAudioInput, CapturesTheDefaultInputOfTheSoundServer) {
    QTemporaryDir dir;
    const QString wav = testing_support::makeSpokenRecording(dir.path(), "mic", "the microphone hears this sentence");
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng and sox are needed";
    PcmBuffer recording;
    ASSERT_EQ(WavFileAudioInput::read(wav, recording), QString());
    const double seconds = double(recording.frameLength()) / recording.format.sampleRate;

    PrivatePulseAudio pulse(22050);
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();
    std::atomic<qint64> frames{0};
    std::atomic<bool> canonical{true};
    DictationAudioPipeline pipeline(AudioInputModule::factory(testing_support::audioInputModule()));
    const QString error = testing_support::waitFor(pipeline.start({[&](const PcmBuffer& b) {
        frames += b.frameLength();
        if (!(b.format == PcmFormat::canonical())) canonical = false;
    }}));
    ASSERT_EQ(error, QString());
    ASSERT_TRUE(pulse.play(wav));
    const double expected = seconds * 16000;
    testing_support::spinUntil([&] { return double(frames.load()) >= expected * 0.9; }, 20000);
    // Whatever is still on its way has arrived once the whole recording's worth has, or once
    // the count stops growing (the input hands on only what it is given).
    qint64 last = -1;
    QElapsedTimer still;
    testing_support::spinUntil([&] {
        if (frames.load() != last) {
            last = frames.load();
            still.start();
        }
        return double(last) >= expected || still.elapsed() >= 300;
    }, 20000);
    pipeline.stop();
    EXPECT_TRUE(canonical.load());
    EXPECT_NEAR(double(frames.load()), expected, expected * 0.1);
}

TEST(QtAudioInput, WithoutASoundServerThereIsNoMicrophone) {
    QTemporaryDir dir;
    PrivatePulseAudio::useNoServer(dir.path());
    DictationAudioPipeline pipeline(AudioInputModule::factory(testing_support::audioInputModule()));
    EXPECT_EQ(testing_support::waitFor(pipeline.start({})), QStringLiteral("No microphone is available"));
    qunsetenv("PULSE_SERVER");
}

// Without its module dictation cannot hear at all, and says so instead of blaming a microphone.
TEST(QtAudioInput, AModuleThatCannotBeOpenedSaysToReinstall) {
    QTemporaryDir dir;
    const AudioInputFactory make = AudioInputModule::factory(dir.filePath(QStringLiteral("quillory-audio.so")));
    EXPECT_EQ(make(), nullptr);
    EXPECT_EQ(make(), nullptr);  // asked again, it stays refused without a second try
    DictationAudioPipeline pipeline(make);
    EXPECT_EQ(testing_support::waitFor(pipeline.start({})), QStringLiteral("Dictation's sound module could not be loaded: reinstall Quillory"));
}
