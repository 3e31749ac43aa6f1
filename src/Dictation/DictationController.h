#pragma once

#include "Dictation/DictationTranscript.h"

#include <QString>

#include <functional>

// The one dictation session of the program. Speech recognition is not part of this build yet:
// start() reports that in a sentence through onFailed and the status stays idle.
class DictationController {
public:
    enum class Status { idle, preparing, downloadingModel, listening, finishing };

    static inline const QString kUnavailableMessage =
        QStringLiteral("Dictation isn’t available in this version of Quillory yet.");

    Status status() const { return m_status; }
    bool isActive() const { return m_status != Status::idle; }

    // Only while idle.
    void start();
    // Preparing: cancels; listening: finishes and delivers the transcript; otherwise nothing.
    void stop();
    // Abandons a session without a transcript.
    void cancel();
    // Restarts the pause measurement while a pause countdown runs; otherwise nothing.
    void deferPauseStop() {}

    std::function<void(Status)> onStatusChange;
    std::function<void(const QString&)> onLiveTranscript;
    std::function<void(const DictationTranscript&)> onFinished;
    std::function<void(const QString& message, bool offerMicrophoneSettings)> onFailed;
    std::function<void()> onPauseStop;
    std::function<void(bool)> onPauseCountdown;
    std::function<void(const DictationTranscript&)> onSegment;
    std::function<void()> onSilenceEnd;

    // Tests put the controller into a state of a running session.
    void setStatusForTesting(Status status) { setStatus(status); }

private:
    void setStatus(Status status);
    Status m_status = Status::idle;
};
