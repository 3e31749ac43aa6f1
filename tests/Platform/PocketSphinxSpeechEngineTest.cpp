#include "Dictation/DictationWarmup.h"
#include "Platform/PocketSphinxSpeechEngine.h"
#include "Platform/WavFileAudioInput.h"
#include "support/EventLoopUtil.h"
#include "support/ManualClock.h"
#include "support/SpokenRecording.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>



namespace {

// Everything the recognizer gave for one recording, played through the analyzer as the feed does.
struct Recognition {
    QString error;
    std::vector<SpeechResult> results;
    double seconds = 0;
};

Recognition recognize(PocketSphinxSpeechEngine& engine, const QString& wav) {
    Recognition r;
    PcmBuffer recording;
    r.error = WavFileAudioInput::read(wav, recording);
    if (!r.error.isEmpty()) return r;
    r.seconds = double(recording.frameLength()) / recording.format.sampleRate;
    auto analyzer = engine.makeAnalyzer(SpeechTranscriber{QStringLiteral("en-US")});
    r.error = testing_support::waitFor(analyzer->start([&](const SpeechResult& result) { r.results.push_back(result); }), 30000);
    if (!r.error.isEmpty()) return r;
    auto converter = PcmConverter::make(recording.format, PocketSphinxSpeechEngine::analyzerFormat());
    for (size_t pos = 0; pos < recording.ints.size(); pos += 4096) {
        const size_t end = std::min(recording.ints.size(), pos + 4096);
        const PcmBuffer piece = PcmBuffer::fromInt16(
            recording.format, std::vector<int16_t>(recording.ints.begin() + qsizetype(pos), recording.ints.begin() + qsizetype(end)));
        if (auto converted = converter->convert(piece)) analyzer->push(*converted);
    }
    testing_support::waitFor(analyzer->finalize(), 30000);
    return r;
}

// Sets the flag once the analyzer's finalize has ended (a named coroutine: this compiler
// mishandles lambda coroutines).
QCoro::Task<> finalizeInto(SpeechAnalyzer& analyzer, bool* done) {
    co_await analyzer.finalize();
    *done = true;
}

QString finalText(const Recognition& r) {
    QStringList parts;
    for (const auto& result : r.results)
        if (result.isFinal) parts.append(result.text);
    return parts.join(u' ');
}

}  // namespace

TEST(PocketSphinxSpeechEngine, RecognizesASpokenSentenceWithPartialsAndTimedWords) {
    QTemporaryDir dir;
    ManualClock clock;
    const QString wav = testing_support::makeSpokenRecording(dir.path(), "sentence", "please call me tomorrow morning");
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng and sox are needed";
    PocketSphinxSpeechEngine engine(PocketSphinxSpeechEngine::defaultSystemFolder(), dir.path() + "/models", clock);
    // The loaded model adapts to a voice over its first utterances, as it does over a user's first
    // dictations: two sentences go first through the same engine.
    for (const char* first : {"hello world, this is a test", "the weather is nice today"})
        recognize(engine, testing_support::makeSpokenRecording(dir.path(), "first", first));
    const Recognition r = recognize(engine, wav);
    ASSERT_EQ(r.error, QString());
    ASSERT_FALSE(r.results.empty());

    // Interim results come first, then at least one final one.
    const auto firstFinal = std::find_if(r.results.begin(), r.results.end(), [](const SpeechResult& x) { return x.isFinal; });
    ASSERT_NE(firstFinal, r.results.end());
    EXPECT_NE(firstFinal, r.results.begin()) << "no partial result before the final one";
    const QString text = finalText(r).toLower();
    // The general model is inexact with a synthetic voice: one of the key words is enough.
    EXPECT_TRUE(text.contains("tomorrow") || text.contains("morning")) << text.toStdString();

    double last = -1;
    int words = 0;
    for (const auto& result : r.results) {
        if (!result.isFinal) continue;
        for (const SpeechWord& w : result.words) {
            EXPECT_GT(w.start, last) << w.text.toStdString();
            EXPECT_GT(w.duration, 0.0);
            EXPECT_LE(w.start + w.duration, r.seconds + 0.05);
            last = w.start;
            ++words;
        }
    }
    EXPECT_GE(words, 3);
    EXPECT_GT(last, 0.5);  // on the whole input's timeline, after the leading silence
}

// The finalize cap cancels an analysis whose finalize is still waiting on a long backlog: the
// finalize ends too, so nothing holds the analyzer.
TEST(PocketSphinxSpeechEngine, CancellingEndsAFinalizeStillWaiting) {
    QTemporaryDir dir;
    ManualClock clock;
    PocketSphinxSpeechEngine engine(PocketSphinxSpeechEngine::defaultSystemFolder(), dir.path() + "/models", clock);
    auto analyzer = engine.makeAnalyzer(SpeechTranscriber{QStringLiteral("en-US")});
    int results = 0;
    ASSERT_EQ(testing_support::waitFor(analyzer->start([&](const SpeechResult&) { ++results; }), 30000), QString());
    // A minute of noise: far more than the worker decodes before the cancel comes.
    std::vector<int16_t> noise(16000);
    quint32 seed = 1;
    for (int16_t& sample : noise) sample = int16_t(((seed = seed * 1664525u + 1013904223u) >> 16) % 2000) - 1000;
    for (int second = 0; second < 60; ++second)
        analyzer->push(PcmBuffer::fromInt16(PocketSphinxSpeechEngine::analyzerFormat(), noise));
    bool finalized = false;
    QCoro::Task<> waiting = finalizeInto(*analyzer, &finalized);
    analyzer->cancel();
    EXPECT_TRUE(testing_support::spinUntil([&] { return finalized; }, 10000));
}

TEST(PocketSphinxSpeechEngine, ModelFoldersDecideWhatIsSupportedAndInstalled) {
    QTemporaryDir dir;
    ManualClock clock;
    const QString models = dir.path() + "/SpeechModels";
    const QString system = PocketSphinxSpeechEngine::defaultSystemFolder();
    // fr-FR: a complete folder made of links to the system model; de-DE lacks its dictionary.
    QDir().mkpath(models + "/fr-FR");
    QFile::link(system + "/en-us", models + "/fr-FR/acoustic");
    QFile::link(system + "/en-us.lm.bin", models + "/fr-FR/fr.lm.bin");
    QFile::link(system + "/cmudict-en-us.dict", models + "/fr-FR/fr.dict");
    QDir().mkpath(models + "/de-DE");
    QFile::link(system + "/en-us", models + "/de-DE/acoustic");
    QFile::link(system + "/en-us-phone.lm.bin", models + "/de-DE/de-phone.lm.bin");
    QDir().mkpath(models + "/not a locale");
    PocketSphinxSpeechEngine engine(system, models, clock);
    EXPECT_EQ(testing_support::waitFor(engine.supportedLocales()), (QStringList{"en-US", "de-DE", "fr-FR"}));
    EXPECT_EQ(testing_support::waitFor(engine.installedLocales()), (QStringList{"en-US", "fr-FR"}));

    const SpeechAssetRequest de = testing_support::waitFor(engine.assetInstallationRequest(SpeechTranscriber{"de-DE"}));
    EXPECT_EQ(de.error, "This build can’t download speech models — put a complete PocketSphinx model into " + models + "/de-DE");
    EXPECT_FALSE(de.installation);
    EXPECT_EQ(testing_support::waitFor(engine.bestAudioFormat(SpeechTranscriber{"de-DE"})), PocketSphinxSpeechEngine::analyzerFormat());
    EXPECT_EQ(testing_support::waitFor(engine.bestAudioFormat(SpeechTranscriber{"it-IT"})), std::nullopt);
    const SpeechAssetRequest fr = testing_support::waitFor(engine.assetInstallationRequest(SpeechTranscriber{"fr-FR"}), 30000);
    EXPECT_EQ(fr.error, QString());  // installed: loaded, nothing to install
    EXPECT_FALSE(fr.installation);

    auto analyzer = engine.makeAnalyzer(SpeechTranscriber{"en-US"});
    EXPECT_EQ(testing_support::waitFor(analyzer->setContext({})), QString());
    EXPECT_EQ(testing_support::waitFor(analyzer->setContext({"Kelvara"})), "PocketSphinx can’t be steered toward particular words");
}

TEST(PocketSphinxSpeechEngine, AnEmptySystemFolderCannotBeDownloaded) {
    QTemporaryDir dir;
    ManualClock clock;
    QDir().mkpath(dir.path() + "/system");
    PocketSphinxSpeechEngine engine(dir.path() + "/system", dir.path() + "/SpeechModels", clock);
    DictationWarmup warmup(engine, systemUptime);
    warmup.currentLocale = [] { return QStringLiteral("en-US"); };
    DictationSetupTrace trace;
    const auto outcome = testing_support::waitFor(warmup.prepare(true, trace, {}));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorDescription(),
              "Couldn't get the speech model: This build can’t download speech models — install the Debian package "
              "pocketsphinx-en-us");
    EXPECT_EQ(testing_support::waitFor(engine.installedLocales()), QStringList());
}
