// The speech layer's costs: a first and a cached preparation with the system PocketSphinx
// model, recognition of a 20-second recording on one thread (real-time factor) and how many of
// its words it got wrong (word error rate against the sentence spoken), and the converter from
// 48 kHz stereo to 16 kHz mono.
#include "BenchMode.h"
#include "Dictation/DictationWarmup.h"
#include "Dictation/WordErrorRate.h"
#include "Platform/Logger.h"
#include "Platform/PocketSphinxSpeechEngine.h"
#include "Platform/SystemClock.h"
#include "Platform/WavFileAudioInput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

#include <time.h>

namespace {

template <typename T>
QCoro::Task<> keep(QCoro::Task<T> t, std::optional<T>& o, QEventLoop& l) {
    o = co_await t;
    l.quit();
}

QCoro::Task<> finish(QCoro::Task<> t, bool& d, QEventLoop& l) {
    co_await t;
    d = true;
    l.quit();
}

template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> out;
    QEventLoop loop;
    auto running = keep(std::move(task), out, loop);
    if (!out) loop.exec();
    return std::move(*out);
}

void await(QCoro::Task<> task) {
    bool done = false;
    QEventLoop loop;
    auto running = finish(std::move(task), done, loop);
    if (!done) loop.exec();
}

// This process's CPU time: the decoding thread's, while the main thread only waits.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double preparationMs(DictationWarmup& warmup) {
    QElapsedTimer t;
    t.start();
    DictationSetupTrace trace;
    const auto outcome = await(warmup.prepare(true, trace, {}));
    if (outcome.error) std::fprintf(stderr, "preparation failed: %s\n", qPrintable(outcome.error->errorDescription()));
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    Logger::setEchoToStandardError(false);
    QCoreApplication app(argc, argv);

    SystemClock clock;
    PocketSphinxSpeechEngine engine(PocketSphinxSpeechEngine::defaultSystemFolder(), home.filePath("SpeechModels"), clock);
    DictationWarmup warmup(engine, systemUptime);
    warmup.currentLocale = [] { return QStringLiteral("en-US"); };
    const double first = preparationMs(warmup);
    double cached = 0;
    for (int i = 0; i < 20; ++i) cached += preparationMs(warmup);
    std::printf("speech preparation: first %.1f ms (checks and reads ahead the model), cached %.3f ms mean of 20 (aim: under 5 ms)\n", first,
                cached / 20);

    // The whole spoken passage at 16 kHz and half a second of silence after it, so that the last
    // word is heard and ended as a dictation's is; the smoke run keeps its first two seconds.
    const QString raw = home.filePath("speech.espeak.wav"), wav = home.filePath("speech.wav");
    const QString text = QStringLiteral(
        "the weather today is cold and windy with some rain in the morning and a little sun in the afternoon. "
        "tomorrow will be warmer and dry. please remember to send the report to the team before the meeting on "
        "friday and call me back when you are ready to talk about the plan for next week.");
    QProcess::execute("espeak-ng", {"-s", "120", "-w", raw, text});
    // "-R": the same dither noise on every run, so that the word error rate compares settings
    // rather than noise (a different dither alone moves it by several words).
    QStringList sox{"-R", raw, "-r", "16000", "-c", "1", "-b", "16", wav, "pad", "0", "0.5"};
    if (BenchMode::smoke()) sox << "trim" << "0" << "2";
    QProcess::execute("sox", sox);
    PcmBuffer recording;
    const QString error = WavFileAudioInput::read(wav, recording);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s (espeak-ng and sox are needed)\n", qPrintable(error));
        return 1;
    }
    const double seconds = double(recording.frameLength()) / recording.format.sampleRate;
    {
        // The first dictation builds the decoder on its worker; it is kept for the next one.
        auto first = engine.makeAnalyzer(SpeechTranscriber{QStringLiteral("en-US")});
        QElapsedTimer built;
        built.start();
        await(first->start([](const SpeechResult&) {}));
        first->push(PcmBuffer::fromInt16(recording.format, std::vector<int16_t>(1600, 0)));
        await(first->finalize());
        std::printf("first dictation's decoder build and 0.1 s of audio: %.1f ms (kept %.0f s after a dictation)\n",
                    built.nsecsElapsed() / 1e6, PocketSphinxSpeechEngine::kKeepDecoderSeconds);
    }
    auto analyzer = engine.makeAnalyzer(SpeechTranscriber{QStringLiteral("en-US")});
    int finals = 0;
    QStringList heard;
    await(analyzer->start([&](const SpeechResult& r) {
        if (!r.isFinal) return;
        ++finals;
        if (!r.text.isEmpty()) heard.append(r.text);
    }));
    QElapsedTimer t;
    t.start();
    const double cpuStart = processCpuSeconds();
    for (size_t pos = 0; pos < recording.ints.size(); pos += 4096) {
        const size_t end = std::min(recording.ints.size(), pos + 4096);
        analyzer->push(PcmBuffer::fromInt16(recording.format, std::vector<int16_t>(recording.ints.begin() + qsizetype(pos),
                                                                                    recording.ints.begin() + qsizetype(end))));
    }
    await(analyzer->finalize());
    const double decode = t.nsecsElapsed() / 1e9;
    const double decodeCpu = processCpuSeconds() - cpuStart;
    std::printf("recognition of %.1f s of speech on one thread: %.2f s, real-time factor %.3f, %d final results (aim: under 0.3)\n",
                seconds, decode, decode / seconds, finals);
    // The decoder's own work, whatever else the machine runs: the wall-clock figure above rises
    // over it only when the decoding thread waits for a core.
    std::printf("  on the CPU: %.2f s, real-time factor %.3f\n", decodeCpu, decodeCpu / seconds);
    // The synthetic voice is far from the speakers the model learnt from, so the rate is high;
    // it is the yardstick for the decoder's settings: a faster search must not raise it.
    const WordErrorRate wer = WordErrorRate::between(text, heard.join(u' '));
    std::printf("  word error rate %.3f (%lld edits over %lld words spoken)\n", wer.rate(), qlonglong(wer.edits),
                qlonglong(wer.referenceWords));
    std::printf("  heard: %s\n", qPrintable(heard.join(u' ')));

    // The converter over a minute of 48 kHz stereo in 4096-frame buffers.
    const PcmFormat stereo{48000, 2, PcmFormat::Sample::float32};
    std::vector<float> buffer(4096 * 2);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = float(0.3 * std::sin(double(i) * 0.05));
    auto converter = PcmConverter::make(stereo, PcmFormat::canonical());
    const PcmBuffer input = PcmBuffer::fromFloats(stereo, buffer);
    const int buffers = 48000 * 60 / 4096;
    t.restart();
    qint64 out = 0;
    for (int i = 0; i < buffers; ++i)
        if (auto b = converter->convert(input)) out += b->frameLength();
    const double convertSeconds = t.nsecsElapsed() / 1e9;
    std::printf("converter 48 kHz stereo → 16 kHz mono: %.1f s of audio in %.1f ms, %.0f× real time (aim: over 200×)\n",
                buffers * 4096 / 48000.0, convertSeconds * 1000, (buffers * 4096 / 48000.0) / convertSeconds);
    return out > 0 ? 0 : 1;
}
