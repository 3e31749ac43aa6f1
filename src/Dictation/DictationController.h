#pragma once

#include "Dictation/DictationTranscript.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class SpeechEngine;

// The one dictation session of the program. Speech recognition is not part of this build yet:
// start() reports that in a sentence through onFailed and the status stays idle.
class DictationController {
public:
    enum class Status { idle, preparing, downloadingModel, listening, finishing };

    static inline const QString kUnavailableMessage =
        QStringLiteral("Dictation isn’t available in this version of Quillory yet.");

    // The dictation locale among the supported ones: the user's own, else one of the same
    // language, else "en-US", else the first; none for an empty list. Ids are BCP-47 ("de-CH").
    static std::optional<QString> pickLocale(const QStringList& supported, const QString& current);
    // Whether the engine's installed locales hold exactly this id ("en-GB" is not "en-US").
    static QCoro::Task<bool> isModelInstalled(SpeechEngine& engine, const QString& locale);
    // The user's language now, as a BCP-47 id with its territory.
    static QString currentLocaleId();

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
