// The dictation controller's pause watchdog: pause stop and segment cutting.
#include "Dictation/DictationActivation.h"
#include "Dictation/DictationController.h"
#include "Dictation/DictationSegments.h"
#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"

namespace {
const Logger& log() {
    static const Logger logger(QStringLiteral("dictation"));
    return logger;
}

bool isHoldMode(const UserDefaults& defaults) {
    return DictationActivationMode::read(defaults) == DictationActivation::hold;
}
}  // namespace

void DictationController::startPauseWatchdog(int g) {
    stopPauseWatchdog();
    m_pausePolicy = DictationPausePolicy{};
    m_pauseEpoch = uptime();
    const UserDefaults& d = defaults();
    m_isSegmenting = DictationSegments::isActive(d);
    if (!m_isSegmenting && !d.boolean(DictationPauseStop::kEnabledKey)) return;
    if (m_isSegmenting)
        log().info(QStringLiteral("Dictation segmenting: boundary %1s, session ends after %2s of silence")
                       .arg(QString::asprintf("%f", DictationPauseStop::threshold(d) + 0.5),
                            QString::asprintf("%f", DictationSegments::sessionEnd(d))));
    const std::weak_ptr<int> alive = m_alive;
    m_pauseTimer = clock().repeating(kWatchdogPeriod, [this, alive, g] {
        if (!alive.expired()) tickPause(g);
    });
}

void DictationController::stopPauseWatchdog() {
    if (m_pauseTimer) m_pauseTimer->cancel();
    m_pauseTimer.reset();
    m_isPauseCountingDown = false;
    m_isSegmenting = false;
}

void DictationController::tickPause(int g) {
    if (g != m_generation || m_status != Status::listening) {
        stopPauseWatchdog();
        return;
    }
    if (m_isSegmenting) {
        tickSegment();
        return;
    }
    const UserDefaults& d = defaults();
    const bool hold = isHoldMode(d);
    const bool enabled = d.boolean(DictationPauseStop::kEnabledKey);
    const double threshold = DictationPauseStop::threshold(d);
    const double now = uptime();
    if (enabled && m_pausePolicy.isArmed && !hold && m_pausePolicy.lastSpeechAt &&
        now - *m_pausePolicy.lastSpeechAt >= threshold) {
        if (now - *m_pausePolicy.lastSpeechAt >= threshold + 1) {
            stopPauseWatchdog();
            Q_EMIT pauseStopReached();
        } else if (!m_isPauseCountingDown) {
            m_isPauseCountingDown = true;
            Q_EMIT pauseCountdownChanged(true);
        }
        return;
    }
    if (m_isPauseCountingDown) {
        m_isPauseCountingDown = false;
        Q_EMIT pauseCountdownChanged(false);
    }
}

void DictationController::deferPauseStop() {
    if (!m_isPauseCountingDown) return;
    const double now = uptime();
    m_pausePolicy.lastSpeechAt = m_pausePolicy.lastSpeechAt ? std::max(*m_pausePolicy.lastSpeechAt, now) : now;
    m_isPauseCountingDown = false;
    Q_EMIT pauseCountdownChanged(false);
    log().info(QStringLiteral("Dictation pause-stop deferred — a keystroke arrived mid-countdown"));
}

void DictationController::tickSegment() {
    const UserDefaults& d = defaults();
    const bool hold = isHoldMode(d);
    const bool active = DictationSegments::isActive(d);
    const double threshold = DictationPauseStop::threshold(d);
    const double end = DictationSegments::sessionEnd(d);
    const double now = uptime();
    const QString finalText = TextUtil::trimmedWhitespaceAndNewlines(m_builder.finalizedText);
    if (!active || !m_pausePolicy.isArmed || m_status != Status::listening || hold || !m_pausePolicy.lastSpeechAt)
        return;
    const double silence = now - *m_pausePolicy.lastSpeechAt;
    if (silence >= end) {
        stopPauseWatchdog();
        Q_EMIT silenceEnded();
    } else if (!finalText.isEmpty() && silence >= threshold + 0.5) {
        closeSegment();
    }
}

void DictationController::closeSegment() {
    const QDateTime now = clock().now();
    const DictationTranscript segment = m_builder.takeSegment(m_segmentStartedAt, now);
    m_segmentStartedAt = now;
    if (segment.text.isEmpty()) return;
    ++m_segmentCount;
    log().info(QStringLiteral("Dictation segment %1 closed: %2 words — same analyzer and microphone (session %3)")
                   .arg(m_segmentCount)
                   .arg(TranscriptBuilder::wordCount(segment.text))
                   .arg(m_generation));
    Q_EMIT liveTranscriptChanged(m_builder.liveText());
    Q_EMIT segmentClosed(segment);
}
