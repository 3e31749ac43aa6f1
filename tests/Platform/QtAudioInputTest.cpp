#include "Dictation/DictationAudioPipeline.h"
#include "Platform/QtAudioInput.h"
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
    DictationAudioPipeline pipeline(QtAudioInput::factory());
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
    DictationAudioPipeline pipeline(QtAudioInput::factory());
    EXPECT_EQ(testing_support::waitFor(pipeline.start({})), QStringLiteral("No microphone is available"));
    qunsetenv("PULSE_SERVER");
}
