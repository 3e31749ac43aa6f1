// A dictation session's two waits the user feels: start() to listening with the engine warm and
// a recording as the microphone, and stop() to the finished transcript after 10 s of speech.
#include "BenchMode.h"
#include "Dictation/DictationController.h"
#include "Dictation/DictationWarmup.h"
#include "Platform/LinuxMicrophonePermission.h"
#include "Platform/Logger.h"
#include "Platform/PocketSphinxSpeechEngine.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "Platform/WavFileAudioInput.h"
#include "support/EventLoopUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using testing_support::spinUntil;

namespace {

QCoro::Task<> probeThen(DictationWarmup& warmup, QEventLoop& loop) {
    co_await warmup.probe();
    loop.quit();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    Logger::setEchoToStandardError(false);
    QCoreApplication app(argc, argv);

    // Ten seconds of speech at 16 kHz, the rest silence.
    const QString raw = home.filePath("speech.espeak.wav"), wav = home.filePath("speech.wav");
    QProcess::execute("espeak-ng", {"-s", "130", "-w", raw,
                                    "please send the report to the team before the meeting on friday and call me "
                                    "back when you are ready to talk about the plan"});
    QProcess::execute("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", wav, "pad", "0", "10", "trim", "0", "10"});
    PcmBuffer recording;
    if (const QString error = WavFileAudioInput::read(wav, recording); !error.isEmpty()) {
        std::fprintf(stderr, "%s (espeak-ng and sox are needed)\n", qPrintable(error));
        return 1;
    }

    SystemClock clock;
    PocketSphinxSpeechEngine engine(PocketSphinxSpeechEngine::defaultSystemFolder(), home.filePath("SpeechModels"), clock);
    DictationWarmup warmup(engine, systemUptime);
    LinuxMicrophonePermission permission;
    warmup.currentLocale = [] { return QStringLiteral("en-US"); };
    {
        QEventLoop loop;
        auto running = probeThen(warmup, loop);
        if (!warmup.isReady()) loop.exec();
    }
    UserDefaults defaults;
    DictationController::Environment env;
    env.warmup = &warmup;
    env.clock = &clock;
    env.permission = &permission;
    env.uptime = systemUptime;
    env.makeInput = WavFileAudioInput::factory(wav);
    env.defaults = &defaults;
    env.transcriptFolder = home.filePath("Dictation");
    DictationController controller(env);
    bool finished = false;
    int words = 0;
    QObject::connect(&controller, &DictationController::finished, [&](const DictationTranscript& t) {
        finished = true;
        words = int(t.words.size());
    });
    QObject::connect(&controller, &DictationController::failed,
                     [](const QString& m, bool) { std::fprintf(stderr, "dictation failed: %s\n", qPrintable(m)); });

    QElapsedTimer lastLive;
    QObject::connect(&controller, &DictationController::liveTranscriptChanged, [&](const QString&) { lastLive.start(); });
    std::vector<double> starts, stops;
    const int runs = BenchMode::pick(5, 1);
    for (int run = 0; run < runs; ++run) {
        finished = false;
        QElapsedTimer t;
        t.start();
        controller.start();
        if (!spinUntil([&] { return controller.status() == DictationController::Status::listening; }, 10000)) return 1;
        starts.push_back(t.nsecsElapsed() / 1e6);
        // The recording plays as fast as the pipeline turns: wait until the engine has decoded it
        // all (no new text for 1.5 s), as a speaker's last words would be by the time they stop.
        lastLive.invalidate();
        if (!spinUntil([&] { return lastLive.isValid() && lastLive.elapsed() > 1500; }, 60000)) return 1;
        t.restart();
        controller.stop();
        if (!spinUntil([&] { return finished; }, 60000)) return 1;
        stops.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("dictation start() to listening, engine warm: median %.1f ms of %d (aim: under 100 ms)\n", median(starts), runs);
    std::printf("dictation stop() to the transcript after 10 s of speech: median %.1f ms of %d, %d timed words (aim: under 500 ms)\n",
                median(stops), runs, words);
    return 0;
}
