#include "Dictation/DictationController.h"

#include "Dictation/DictationAudioPipeline.h"
#include "Dictation/DictationFeedContext.h"
#include "Dictation/DictationLexicon.h"
#include "Dictation/DictationSetupTrace.h"
#include "Dictation/DictationWarmup.h"
#include "Dictation/TranscriptArchive.h"
#include "Base/AppFolders.h"
#include "Base/AtomicFile.h"
#include "Base/Clock.h"
#include "Base/Required.h"
#include "Platform/Logger.h"
#include "Platform/MicrophonePermission.h"
#include "Platform/SpeechEngine.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace {
const Logger& log() {
    static const Logger logger(QStringLiteral("dictation"));
    return logger;
}

QList<TranscriptWord> wordsOf(const SpeechResult& result) {
    QList<TranscriptWord> out;
    for (const SpeechWord& w : result.words) {
        const QString text = TextUtil::trimmedWhitespaceAndNewlines(w.text);
        if (!text.isEmpty()) out.append({text, w.start, w.duration});
    }
    return out;
}

QCoro::Task<> finalizeThen(std::shared_ptr<SpeechAnalyzer> analyzer, std::function<void()> finished) {
    co_await analyzer->finalize();
    finished();
}

std::optional<double> lastWordEnd(const SpeechResult& result) {
    std::optional<double> end;
    for (const SpeechWord& w : result.words) {
        const double e = w.start + w.duration;
        if (!std::isfinite(e)) continue;
        end = end ? std::max(*end, e) : e;
    }
    return end;
}
}  // namespace

// Where the microphone's audio goes once the analyzer runs; finishing it drops later buffers.
// push() comes from the capture thread, finish() from the main thread.
struct DictationController::AnalyzerInput {
    explicit AnalyzerInput(std::shared_ptr<SpeechAnalyzer> a) : analyzer(std::move(a)) {}
    void push(const PcmBuffer& buffer) {
        std::lock_guard l(lock);
        if (analyzer) analyzer->push(buffer);
    }
    void finish() {
        std::lock_guard l(lock);
        analyzer.reset();
    }
    std::mutex lock;
    std::shared_ptr<SpeechAnalyzer> analyzer;
};

// The microphone's start: an empty error and the seconds it took, or the reason it failed.
struct DictationController::MicrophoneStart {
    struct Result {
        QString error;
        double seconds = 0;
    };
    std::shared_ptr<QPromise<Result>> promise = std::make_shared<QPromise<Result>>();
};

DictationController::DictationController(Environment environment) : m_env(std::move(environment)) {
    required(m_env.clock, "clock");
    required(m_env.defaults, "defaults");
    required(m_env.makeInput, "microphone");
    required(m_env.permission, "microphone permission");
    required(m_env.uptime, "uptime");
    required(m_env.transcriptFolder, "transcript folder");
}

DictationController::~DictationController() {
    m_alive.reset();
    if (m_pipeline) m_pipeline->stop();
    if (m_input) m_input->finish();
    if (m_analyzer) m_analyzer->cancel();
}

DictationWarmup& DictationController::warmup() const { return *m_env.warmup; }
UserDefaults& DictationController::defaults() const { return *m_env.defaults; }
Clock& DictationController::clock() const { return *m_env.clock; }
double DictationController::uptime() const { return m_env.uptime(); }

QString DictationController::lastTranscriptPath() const {
    return QDir(m_env.transcriptFolder).filePath(kTranscriptFileName);
}

void DictationController::setStatus(Status status) {
    if (m_status == status) return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

void DictationController::start() {
    if (m_status != Status::idle) return;
    const int g = ++m_generation;
    const UserDefaults& d = defaults();
    m_vocabulary = DictationLexicon::decodeWords(d.stringArray(DictationLexicon::kWordsKey).value_or(QStringList{}))
                       .mid(0, kMaxVocabularyWords);
    m_builder = TranscriptBuilder(
        DictationLexicon::decodeRules(d.stringArray(DictationLexicon::kRulesKey).value_or(QStringList{})));
    m_startedAt = clock().now();
    m_segmentStartedAt = m_startedAt;
    m_segmentCount = 0;
    m_micOpenedEarly = false;
    m_stoppedWhilePreparing = false;
    setStatus(Status::preparing);
    runSession(g);
}

std::shared_ptr<DictationController::MicrophoneStart> DictationController::openMicrophone(
    std::shared_ptr<DictationAudioPipeline> pipeline, std::shared_ptr<DictationFeedContext> feed, UptimeSource uptime) {
    auto start = std::make_shared<MicrophoneStart>();
    start->promise->start();
    runMicrophoneStart(start, std::move(pipeline), std::move(feed), std::move(uptime));
    return start;
}

QCoro::Task<> DictationController::runMicrophoneStart(std::shared_ptr<MicrophoneStart> start,
                                                      std::shared_ptr<DictationAudioPipeline> pipeline,
                                                      std::shared_ptr<DictationFeedContext> feed,
                                                      UptimeSource uptime) {
    const double t0 = uptime();
    std::vector<DictationAudioPipeline::Consumer> consumers{[feed](const PcmBuffer& b) { feed->feed(b); }};
    const QString error = co_await pipeline->start(std::move(consumers));
    start->promise->addResult(MicrophoneStart::Result{error, std::max(0.0, uptime() - t0)});
    start->promise->finish();
}

QCoro::Task<> DictationController::runSession(int g) {
    using Step = DictationSetupTrace::Step;
    const std::weak_ptr<int> alive = m_alive;
    DictationSetupTrace trace;
    const double t0 = uptime();

    MicrophonePermission* permission = m_env.permission;
    switch (permission->status()) {
    case MicrophonePermission::Status::granted: trace.cached(Step::permission); break;
    case MicrophonePermission::Status::undetermined: {
        const double p0 = uptime();
        const bool granted = co_await permission->request();
        if (alive.expired() || !isCurrent(g)) co_return;
        trace.measured(Step::permission, p0, uptime());
        if (!granted) {
            fail(g, kNeedsMicrophone, true);
            co_return;
        }
        break;
    }
    case MicrophonePermission::Status::denied: fail(g, kNeedsMicrophone, true); co_return;
    }

    DictationWarmup& engine = warmup();
    const bool early = engine.isReady();
    m_feed = std::make_shared<DictationFeedContext>();
    m_pipeline = std::make_shared<DictationAudioPipeline>(m_env.makeInput);
    std::shared_ptr<MicrophoneStart> microphone;
    if (early) {
        microphone = openMicrophone(m_pipeline, m_feed, m_env.uptime);
        m_micOpenedEarly = true;
    }

    if (engine.isPrewarming()) co_await engine.waitForPrewarm();
    if (alive.expired() || !isCurrent(g)) co_return;

    auto onDownloadStart = [this, alive, g](const QString& locale) {
        if (alive.expired() || !isCurrent(g) || m_status != Status::preparing) return;
        setStatus(Status::downloadingModel);
        log().info(QStringLiteral("Downloading speech model for ") + locale);
    };
    const DictationWarmup::Outcome outcome = co_await engine.prepare(true, trace, onDownloadStart);
    if (alive.expired() || !isCurrent(g)) co_return;
    if (outcome.error) {
        fail(g, outcome.error->errorDescription(), false);
        co_return;
    }
    const DictationWarmup::Prepared prepared = *outcome.prepared;

    std::shared_ptr<SpeechAnalyzer> analyzer(engine.engine().makeAnalyzer(*prepared.transcriber));
    m_analyzer = analyzer;
    if (!m_vocabulary.isEmpty()) {
        const double c0 = uptime();
        const QString error = co_await analyzer->setContext(m_vocabulary);
        if (alive.expired()) co_return;
        trace.measured(Step::context, c0, uptime());
        if (!isCurrent(g)) co_return;
        if (error.isEmpty())
            log().info(QStringLiteral("Dictation biasing with %1 vocabulary words").arg(m_vocabulary.size()));
        else
            log().error(QStringLiteral("Couldn't set dictation vocabulary: ") + error);
    }

    const CancellationToken results;
    m_results = results;
    auto onResult = [this, alive, g, results](const SpeechResult& result) {
        if (alive.expired() || results.isCancelled() || g != m_generation) return;
        if (!result.failure.isEmpty()) {
            // Only a session still listening has a transcription to stop; later ones are ending anyway.
            if (m_status == Status::listening) fail(g, QStringLiteral("Transcription stopped: ") + result.failure, false);
            return;
        }
        handleResult(result);
    };
    const double a0 = uptime();
    const QString startError = co_await analyzer->start(onResult);
    if (alive.expired() || !isCurrent(g)) co_return;
    if (!startError.isEmpty()) {
        fail(g, QStringLiteral("Couldn't start dictation: ") + startError, false);
        co_return;
    }
    trace.measured(Step::analyzer, a0, uptime());

    // The audio heard so far goes in first; the feed context's lock keeps live buffers behind it.
    m_input = std::make_shared<AnalyzerInput>(analyzer);
    const auto [carried, dropped] =
        m_feed->open([input = m_input](const PcmBuffer& buffer) { input->push(buffer); }, prepared.format);

    if (!microphone) microphone = openMicrophone(m_pipeline, m_feed, m_env.uptime);
    QFuture<MicrophoneStart::Result> micFuture = microphone->promise->future();
    const MicrophoneStart::Result mic = co_await micFuture;
    if (alive.expired() || !isCurrent(g)) co_return;
    if (!mic.error.isEmpty()) {
        // A missing sound module is a sentence of its own, with what to do.
        fail(g, mic.error == DictationAudioPipeline::kNoSoundModule ? mic.error : QStringLiteral("Couldn't start dictation: ") + mic.error,
             false);
        co_return;
    }
    trace.entries.append({Step::microphone, mic.seconds, false});
    trace.elapsedSeconds = uptime() - t0;

    const double rate = DictationAudioPipeline::canonicalFormat().sampleRate;
    const QString micWhen = early ? QStringLiteral("first") : QStringLiteral("last");
    if (m_stoppedWhilePreparing) {
        // Stopped while the engine prepared: transcribe what the early microphone heard.
        log().info(QStringLiteral("Dictation stopped before listening (locale %1, mic %2): %3")
                       .arg(prepared.locale, micWhen, trace.summary()));
        if (m_input) m_input->finish();
        runFinishing(analyzer);
    } else {
        setStatus(Status::listening);
        startPauseWatchdog(g);
        log().info(QStringLiteral("Dictation listening (locale %1, mic %2): %3")
                       .arg(prepared.locale, micWhen, trace.summary()));
    }
    if (carried > 0 || dropped > 0)
        log().info(QStringLiteral("Dictation carried %1s of opening audio into the engine (dropped %2s)")
                       .arg(QString::asprintf("%.2f", double(carried) / rate), QString::asprintf("%.2f", double(dropped) / rate)));
}

void DictationController::handleResult(const SpeechResult& result) {
    if (result.isFinal)
        m_builder.addFinal(result.text, wordsOf(result));
    else
        m_builder.setVolatile(result.text);
    if (m_pauseTimer) {
        const std::optional<double> end = lastWordEnd(result);
        const double c = end ? m_pauseEpoch + *end : uptime();
        if (result.isFinal) m_pausePolicy.isArmed = true;
        m_pausePolicy.lastSpeechAt = m_pausePolicy.lastSpeechAt ? std::max(*m_pausePolicy.lastSpeechAt, c) : c;
    }
    Q_EMIT liveTranscriptChanged(m_builder.liveText());
}

void DictationController::stop() {
    switch (m_status) {
    case Status::preparing:
    case Status::downloadingModel:
        if (m_micOpenedEarly && m_feed && m_feed->hasAudio()) {
            m_stoppedWhilePreparing = true;
            setStatus(Status::finishing);
            if (m_pipeline) m_pipeline->stop();
            return;
        }
        cancel();
        Q_EMIT failed(kNotReadyCancelled, false);
        return;
    case Status::listening: beginFinishing(); return;
    case Status::idle:
    case Status::finishing: return;
    }
}

void DictationController::beginFinishing() {
    stopPauseWatchdog();
    setStatus(Status::finishing);
    if (m_pipeline) m_pipeline->stop();
    if (m_input) m_input->finish();
    runFinishing(m_analyzer);
}

QCoro::Task<> DictationController::runFinishing(std::shared_ptr<SpeechAnalyzer> analyzer) {
    const std::weak_ptr<int> alive = m_alive;
    if (analyzer) {
        // Whichever comes first: the analyzer's last results, or the cap.
        auto done = std::make_shared<QPromise<void>>();
        auto ended = std::make_shared<bool>(false);
        done->start();
        auto end = [done, ended] {
            if (*ended) return;
            *ended = true;
            done->finish();
        };
        std::unique_ptr<ClockTimer> cap = clock().schedule(kFinalizeTimeout, [analyzer, end] {
            log().info(QStringLiteral("Dictation finalizing took too long — cancelled the analysis"));
            analyzer->cancel();
            end();
        });
        finalizeThen(analyzer, end);
        QFuture<void> finished = done->future();
        co_await finished;
        if (cap) cap->cancel();
    }
    if (alive.expired()) co_return;
    finishSession();
}

void DictationController::finishSession() {
    if (m_status != Status::finishing) return;
    const DictationTranscript transcript = m_builder.finish(m_segmentStartedAt, clock().now());
    reset();
    preserve(transcript);
    log().info(QStringLiteral("Dictation finished: %1 words, %2s, %3 timed tokens")
                   .arg(TranscriptBuilder::wordCount(transcript.text))
                   .arg(qint64(transcript.duration))
                   .arg(transcript.words.size()));
    Q_EMIT finished(transcript);
}

void DictationController::cancel() {
    if (m_status != Status::preparing && m_status != Status::downloadingModel && m_status != Status::listening) return;
    ++m_generation;
    tearDown();
    log().info(QStringLiteral("Dictation cancelled"));
}

void DictationController::fail(int g, const QString& message, bool openMicSettings) {
    if (g != m_generation || m_status == Status::idle) return;
    log().error(QStringLiteral("Dictation failed: ") + message);
    tearDown();
    Q_EMIT failed(message, openMicSettings);
}

void DictationController::tearDown() {
    if (m_pipeline) m_pipeline->stop();
    if (m_input) m_input->finish();
    if (m_results) m_results->cancel();
    if (std::shared_ptr<SpeechAnalyzer> analyzer = m_analyzer)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [analyzer] { analyzer->cancel(); }, Qt::QueuedConnection);
    reset();
}

void DictationController::reset() {
    stopPauseWatchdog();
    if (m_results) m_results->cancel();
    m_results.reset();
    if (m_pipeline) m_pipeline->stop();
    m_pipeline.reset();
    m_feed.reset();
    m_analyzer.reset();
    m_input.reset();
    m_micOpenedEarly = false;
    m_stoppedWhilePreparing = false;
    setStatus(Status::idle);
}

void DictationController::preserve(const DictationTranscript& transcript) {
    if (transcript.text.isEmpty()) return;
    const QString path = lastTranscriptPath();
    QThreadPool::globalInstance()->start([path, transcript] {
        const QString folder = QFileInfo(path).absolutePath();
        QString error;
        if (!AppFolders::ensureFolder(folder))
            error = QStringLiteral("can't create ") + folder;
        else
            error = AtomicFile::write(path, TranscriptArchive::data(transcript));
        if (!error.isEmpty()) log().error(QStringLiteral("Couldn't preserve transcript: ") + error);
    });
}
