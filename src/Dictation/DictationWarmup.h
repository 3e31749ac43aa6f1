#pragma once

#include "Dictation/DictationSetupTrace.h"
#include "Base/CancellationToken.h"
#include "Platform/PcmAudio.h"
#include "Base/TaskSlot.h"
#include "Platform/Uptime.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class SpeechEngine;
struct SpeechTranscriber;
template <typename T>
class QPromise;

// Prepares the speech engine for dictation: chooses the locale, checks (and, when allowed,
// installs) its speech model and learns the analyzer's audio format, caching each answer per
// locale until a language change or a missing model invalidates them. Runs on the main thread;
// it must outlive its tasks.
class DictationWarmup {
public:
    struct Prepared {
        QString locale;
        std::shared_ptr<SpeechTranscriber> transcriber;  // new for every preparation
        PcmFormat format;
    };

    struct PrepareError {
        enum class Kind { assets, unsupported, noFormat };
        Kind kind = Kind::unsupported;
        QString detail;  // the engine's reason, for assets
        QString errorDescription() const;
    };

    struct Outcome {
        std::optional<Prepared> prepared;
        std::optional<PrepareError> error;
    };

    DictationWarmup(SpeechEngine& engine, UptimeSource uptime);
    ~DictationWarmup();

    SpeechEngine& engine() { return m_engine; }

    // Everything a session needs, from the cache where possible; steps appended to `trace`.
    QCoro::Task<Outcome> prepare(bool allowDownload, DictationSetupTrace& trace,
                                 std::function<void(const QString& locale)> onDownloadStart);
    // Starts the background warm-up unless one runs or everything is ready.
    void prewarm();
    // Calls of prewarm(), ready or not.
    int prewarmCount() const { return m_prewarmCalls; }
    bool isPrewarming() const { return m_prewarm.isRunning(); }
    // Resumes when the running warm-up (if any) has ended.
    QCoro::Task<> waitForPrewarm();
    bool isReady() const;
    QCoro::Task<std::optional<QString>> locale();
    // One preparation without download, traced and timed; never fails.
    QCoro::Task<DictationSetupTrace> probe();
    void noteModelMissing(const QString& locale);
    void noteModelInstalled(const QString& locale);
    void invalidate(const QString& reason);
    // The system language changed.
    void languageChanged();

    // The locale of the user's language now: QLocale's name with "-" ("de-CH").
    std::function<QString()> currentLocale;

private:
    QCoro::Task<std::optional<QString>> resolveLocale(DictationSetupTrace& trace);
    QCoro::Task<> runPrewarm(CancellationToken token);
    void endPrewarm(const CancellationToken& token);

    SpeechEngine& m_engine;
    UptimeSource m_uptime;
    std::optional<QString> m_resolvedLocale;
    std::optional<QString> m_installedLocale;
    std::optional<QString> m_allocatedLocale;
    std::optional<std::pair<QString, PcmFormat>> m_audioFormat;
    int m_generation = 0;
    int m_prewarmCalls = 0;
    TaskSlot m_prewarm;
    std::shared_ptr<QPromise<void>> m_prewarmDone;
    std::unique_ptr<QObject> m_localeWatch;
};
