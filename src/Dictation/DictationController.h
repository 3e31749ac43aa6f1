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

    // What the controller works with; every member has to be handed in.
    struct Environment {
        DictationWarmup* warmup = nullptr;            // the speech engine's preparation
        AudioInputFactory makeInput;                  // the microphone
        MicrophonePermission* permission = nullptr;   // whether it may be opened
        Clock* clock = nullptr;
        UptimeSource uptime;                          // times the setup steps
        UserDefaults* defaults = nullptr;
        QString transcriptFolder;                     // where the last transcript is kept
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

    Status status() const { return m_status; }
    bool isActive() const { return m_status != Status::idle; }
    int generation() const { return m_generation; }
    // "last-transcript.json" in the environment's transcript folder.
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
                                                           std::shared_ptr<DictationFeedContext> feed,
                                                           UptimeSource uptime);
    static QCoro::Task<> runMicrophoneStart(std::shared_ptr<MicrophoneStart> start,
                                            std::shared_ptr<DictationAudioPipeline> pipeline,
                                            std::shared_ptr<DictationFeedContext> feed, UptimeSource uptime);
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
