#pragma once

#include "Dictation/DictationPauseStop.h"
#include "Dictation/DictationTranscript.h"
#include "Dictation/TranscriptBuilder.h"
#include "Platform/AudioInput.h"
#include "Base/CancellationToken.h"
#include "Platform/Uptime.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class DictationAudioPipeline;
class DictationFeedContext;
class DictationWarmup;
class MicrophonePermission;
class SpeechAnalyzer;
class SpeechEngine;
class UserDefaults;
struct SpeechResult;

// The one dictation session of the program: asks for the microphone, has the speech engine
// prepared, feeds it the microphone and turns its results into live text and, at the stop, a
// finished transcript (kept as "Dictation/last-transcript.json"). While listening, a watchdog
// can stop the session on a pause or cut it into segments. Main thread only; it never shows
// anything itself — the owner reacts to the signals.
class DictationController : public QObject {
    Q_OBJECT
public:
    enum class Status { idle, preparing, downloadingModel, listening, finishing };

    // What the controller works with; the warmup, the clock and the defaults are required, an
    // empty other field takes the program's own.
    struct Environment {
        DictationWarmup* warmup = nullptr;            // the speech engine's preparation
        AudioInputFactory makeInput;                  // the sound server's default input
        MicrophonePermission* permission = nullptr;   // the desktop's (always granted)
        Clock* clock = nullptr;
        UptimeSource uptime;                          // systemUptime
        UserDefaults* defaults = nullptr;
        QString transcriptFolder;                     // "Dictation" in the data folder
    };

    static constexpr double kFinalizeTimeout = 30;
    static constexpr double kWatchdogPeriod = 0.25;
    static constexpr int kMaxVocabularyWords = 100;
    static inline const QString kNeedsMicrophone = QStringLiteral("Quillory needs Microphone access to dictate");
    static inline const QString kNotReadyCancelled =
        QStringLiteral("Dictation cancelled — the speech engine wasn't ready");
    static inline const QString kTranscriptFileName = QStringLiteral("last-transcript.json");

    explicit DictationController(Environment environment);
    ~DictationController() override;
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    // The dictation locale among the supported ones: the user's own, else one of the same
    // language, else "en-US", else the first; none for an empty list. Ids are BCP-47 ("de-CH").
    static std::optional<QString> pickLocale(const QStringList& supported, const QString& current);
    // Whether the engine's installed locales hold exactly this id ("en-GB" is not "en-US").
    static QCoro::Task<bool> isModelInstalled(SpeechEngine& engine, const QString& locale);
    // The user's language now, as a BCP-47 id with its territory.
    static QString currentLocaleId();

    Status status() const { return m_status; }
    bool isActive() const { return m_status != Status::idle; }
    int generation() const { return m_generation; }
    // "Dictation/last-transcript.json" in the data folder (or the environment's folder).
    QString lastTranscriptPath() const;

    // Only while idle.
    void start();
    // Listening: finishes and delivers the transcript. Preparing: what the early microphone
    // already heard is transcribed; with nothing heard the session is cancelled and failed
    // says why. Otherwise nothing.
    void stop();
    // Abandons a preparing or listening session without a transcript, silently.
    void cancel();
    // A keystroke during a pause countdown restarts the pause; otherwise nothing.
    void deferPauseStop();

    // The watchdog's state, for tests and the diagnostics.
    const DictationPausePolicy& pausePolicy() const { return m_pausePolicy; }
    bool isWatchdogRunning() const { return m_pauseTimer != nullptr; }
    bool isPauseCountingDown() const { return m_isPauseCountingDown; }
    bool isSegmenting() const { return m_isSegmenting; }
    int segmentCount() const { return m_segmentCount; }

    // Tests of other roads put the controller into the state of a running session.
    void setStatusForTesting(Status status) { setStatus(status); }

Q_SIGNALS:
    void statusChanged(DictationController::Status status);
    void liveTranscriptChanged(const QString& text);
    void finished(const DictationTranscript& transcript);
    void failed(const QString& message, bool offerMicrophoneSettings);
    // The pause lasted long enough: the session should stop.
    void pauseStopReached();
    // The pause countdown began (true) or ended (false).
    void pauseCountdownChanged(bool counting);
    // A segment closed at a pause (segment mode).
    void segmentClosed(const DictationTranscript& segment);
    // The silence after the last segment lasted long enough: the session should end.
    void silenceEnded();

private:
    struct AnalyzerInput;
    struct MicrophoneStart;

    QCoro::Task<> runSession(int g);
    QCoro::Task<> runFinishing(std::shared_ptr<SpeechAnalyzer> analyzer);
    static std::shared_ptr<MicrophoneStart> openMicrophone(std::shared_ptr<DictationAudioPipeline> pipeline,
                                                           std::shared_ptr<DictationFeedContext> feed);
    static QCoro::Task<> runMicrophoneStart(std::shared_ptr<MicrophoneStart> start,
                                            std::shared_ptr<DictationAudioPipeline> pipeline,
                                            std::shared_ptr<DictationFeedContext> feed);
    void handleResult(const SpeechResult& result);
    void beginFinishing();
    void fail(int g, const QString& message, bool openMicSettings);
    void tearDown();
    void reset();
    void finishSession();
    void preserve(const DictationTranscript& transcript);
    void setStatus(Status status);
    bool isCurrent(int g) const { return g == m_generation && m_status != Status::idle; }

    // The pause watchdog (DictationControllerPause.cpp).
    void startPauseWatchdog(int g);
    void stopPauseWatchdog();
    void tickPause(int g);
    void tickSegment();
    void closeSegment();

    DictationWarmup& warmup() const;
    UserDefaults& defaults() const;
    Clock& clock() const;
    double uptime() const;

    Environment m_env;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // coroutines hold it weakly
    Status m_status = Status::idle;
    std::shared_ptr<DictationAudioPipeline> m_pipeline;
    std::shared_ptr<DictationFeedContext> m_feed;
    std::shared_ptr<SpeechAnalyzer> m_analyzer;
    std::shared_ptr<AnalyzerInput> m_input;
    std::optional<CancellationToken> m_results;  // cancelled when the session is torn down
    TranscriptBuilder m_builder;
    QStringList m_vocabulary;
    QDateTime m_startedAt;
    int m_generation = 0;
    bool m_micOpenedEarly = false;
    bool m_stoppedWhilePreparing = false;

    DictationPausePolicy m_pausePolicy;
    std::unique_ptr<ClockTimer> m_pauseTimer;
    double m_pauseEpoch = 0;
    bool m_isPauseCountingDown = false;
    bool m_isSegmenting = false;
    int m_segmentCount = 0;
    QDateTime m_segmentStartedAt;
};
