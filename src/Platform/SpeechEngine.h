#pragma once

#include "Platform/PcmAudio.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// On-device speech recognition. Locales are BCP-47 ids with their territory ("en-US").

struct SpeechWord {
    QString text;
    double start = 0;     // seconds on the analyzer's input timeline
    double duration = 0;

    bool operator==(const SpeechWord&) const = default;
};

// Interim (volatile) results replace each other until a final one closes a stretch of speech.
struct SpeechResult {
    QString text;
    bool isFinal = false;
    QList<SpeechWord> words;
    double start = 0;  // the audio range the result covers, in seconds
    double duration = 0;
    // Not empty: the recognition broke off, for this reason, and nothing follows.
    QString failure;
};

// What a session asks the engine for: one locale, with interim results and timed words.
struct SpeechTranscriber {
    QString locale;
    bool volatileResults = true;
    bool audioTimeRange = true;
};

// A running installation of a locale's speech model.
class SpeechAssetInstallation {
public:
    virtual ~SpeechAssetInstallation() = default;
    // An empty string when the model is installed, else the reason.
    virtual QCoro::Task<QString> downloadAndInstall() = 0;
    // 0…1 and a short line such as "1.2 GB of 3 GB"; read while downloadAndInstall() runs.
    virtual double fractionCompleted() const = 0;
    virtual QString progressDetail() const = 0;
    virtual void cancel() = 0;
};

struct SpeechAssetRequest {
    QString error;                                          // the request itself failed
    std::shared_ptr<SpeechAssetInstallation> installation;  // none: nothing to install
};

// One recognition over one stream of audio. Made on the main thread; push() may be called from
// any thread; results and the end of finalize() arrive on the main thread.
class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;

    // Words to favour; an empty string when the engine took them, else the reason.
    virtual QCoro::Task<QString> setContext(const QStringList& words) = 0;
    // An empty string when the analysis runs; results go to onResult until finalize or cancel.
    virtual QCoro::Task<QString> start(std::function<void(const SpeechResult&)> onResult) = 0;
    // Audio in the engine's best format (bestAudioFormat).
    virtual void push(const PcmBuffer& buffer) = 0;
    // Ends the input and resumes once its last results were delivered.
    virtual QCoro::Task<> finalize() = 0;
    // Ends the analysis at once; nothing more is delivered.
    virtual void cancel() = 0;
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    virtual QCoro::Task<QStringList> supportedLocales() = 0;
    virtual QCoro::Task<QStringList> installedLocales() = 0;
    // The installation of the transcriber's speech model; nothing to install when it is there.
    virtual QCoro::Task<SpeechAssetRequest> assetInstallationRequest(const SpeechTranscriber& transcriber) = 0;
    virtual QCoro::Task<std::optional<PcmFormat>> bestAudioFormat(const SpeechTranscriber& transcriber) = 0;
    virtual std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechTranscriber& transcriber) = 0;
};
