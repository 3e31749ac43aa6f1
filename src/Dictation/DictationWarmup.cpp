#include "Dictation/DictationWarmup.h"

#include "Dictation/DictationLocale.h"
#include "Base/Required.h"
#include "Platform/Logger.h"
#include "Platform/SpeechEngine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>

namespace {
const Logger& log() {
    static const Logger logger(QStringLiteral("dictation"));
    return logger;
}

// Watches the application for a change of the system language.
class LocaleWatch final : public QObject {
public:
    explicit LocaleWatch(std::function<void()> changed) : m_changed(std::move(changed)) {
        if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange) {
            auto changed = m_changed;
            QMetaObject::invokeMethod(this, [changed] { changed(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_changed;
};
}  // namespace

QString DictationWarmup::PrepareError::errorDescription() const {
    switch (kind) {
    case Kind::assets: return QStringLiteral("Couldn't get the speech model: ") + detail;
    case Kind::unsupported: return QStringLiteral("On-device transcription isn't available on this computer");
    case Kind::noFormat: return QStringLiteral("The speech engine didn't offer an audio format");
    }
    return {};
}

DictationWarmup::DictationWarmup(SpeechEngine& engine, UptimeSource uptime)
    : currentLocale(&DictationLocale::currentId), m_engine(engine), m_uptime(required(std::move(uptime), "uptime")) {
    m_localeWatch = std::make_unique<LocaleWatch>([this] { languageChanged(); });
}

DictationWarmup::~DictationWarmup() {
    m_prewarm.cancel();
    if (m_prewarmDone) m_prewarmDone->finish();
}

QCoro::Task<std::optional<QString>> DictationWarmup::resolveLocale(DictationSetupTrace& trace) {
    if (m_resolvedLocale) {
        trace.cached(DictationSetupTrace::Step::locale);
        const std::optional<QString> cachedLocale = m_resolvedLocale;  // co_return would move the member
        co_return cachedLocale;
    }
    const int generation = m_generation;
    const double t0 = m_uptime();
    const QStringList supported = co_await m_engine.supportedLocales();
    const std::optional<QString> choice = DictationLocale::pick(supported, currentLocale());
    trace.measured(DictationSetupTrace::Step::locale, t0, m_uptime());
    if (!choice) co_return std::nullopt;
    if (generation == m_generation) m_resolvedLocale = choice;
    co_return choice;
}

QCoro::Task<DictationWarmup::Outcome> DictationWarmup::prepare(bool allowDownload, DictationSetupTrace& trace,
                                                               std::function<void(const QString&)> onDownloadStart) {
    using Step = DictationSetupTrace::Step;
    const int g = m_generation;
    const std::optional<QString> locale = co_await resolveLocale(trace);
    if (!locale) co_return Outcome{std::nullopt, PrepareError{PrepareError::Kind::unsupported, {}}};
    const QString id = *locale;
    auto transcriber = std::make_shared<SpeechTranscriber>();
    transcriber->locale = id;

    bool installed = false;
    if (m_installedLocale == id) {
        trace.cached(Step::installed);
        installed = true;
    } else {
        const double t0 = m_uptime();
        installed = co_await DictationLocale::isModelInstalled(m_engine, id);
        trace.measured(Step::installed, t0, m_uptime());
        if (installed && g == m_generation) m_installedLocale = id;
    }

    if (m_allocatedLocale == id) {
        trace.cached(Step::assets);
    } else if (allowDownload || installed) {
        const double t0 = m_uptime();
        const SpeechAssetRequest request = co_await m_engine.assetInstallationRequest(*transcriber);
        if (!request.error.isEmpty()) {
            trace.measured(Step::assets, t0, m_uptime());
            co_return Outcome{std::nullopt, PrepareError{PrepareError::Kind::assets, request.error}};
        }
        if (request.installation) {
            if (!installed && onDownloadStart) onDownloadStart(id);
            const QString error = co_await request.installation->downloadAndInstall();
            if (!error.isEmpty()) {
                trace.measured(Step::assets, t0, m_uptime());
                co_return Outcome{std::nullopt, PrepareError{PrepareError::Kind::assets, error}};
            }
        }
        trace.measured(Step::assets, t0, m_uptime());
        if (g == m_generation) {
            m_allocatedLocale = id;
            m_installedLocale = id;
        }
    }

    PcmFormat format;
    if (m_audioFormat && m_audioFormat->first == id) {
        trace.cached(Step::format);
        format = m_audioFormat->second;
    } else {
        const double t0 = m_uptime();
        const std::optional<PcmFormat> best = co_await m_engine.bestAudioFormat(*transcriber);
        trace.measured(Step::format, t0, m_uptime());
        if (!best) co_return Outcome{std::nullopt, PrepareError{PrepareError::Kind::noFormat, {}}};
        format = *best;
        if (g == m_generation) m_audioFormat = std::make_pair(id, format);
    }
    co_return Outcome{Prepared{id, transcriber, format}, std::nullopt};
}

bool DictationWarmup::isReady() const {
    return m_resolvedLocale && m_allocatedLocale == *m_resolvedLocale && m_audioFormat &&
           m_audioFormat->first == *m_resolvedLocale;
}

QCoro::Task<DictationSetupTrace> DictationWarmup::probe() {
    DictationSetupTrace trace;
    const double t0 = m_uptime();
    const Outcome outcome = co_await prepare(false, trace, [](const QString&) {});
    if (outcome.error)
        log().info(QStringLiteral("Dictation warm-up incomplete: ") + outcome.error->errorDescription());
    trace.elapsedSeconds = m_uptime() - t0;
    co_return trace;
}

void DictationWarmup::prewarm() {
    ++m_prewarmCalls;
    if (m_prewarm.isRunning() || isReady()) return;
    const CancellationToken token = m_prewarm.start();
    if (m_prewarmDone) m_prewarmDone->finish();
    m_prewarmDone = std::make_shared<QPromise<void>>();
    m_prewarmDone->start();
    runPrewarm(token);
}

QCoro::Task<> DictationWarmup::runPrewarm(CancellationToken token) {
    const DictationSetupTrace trace = co_await probe();
    log().info(QStringLiteral("Dictation warm-up: ") + trace.summary() + QStringLiteral(" ready=") +
               (isReady() ? QStringLiteral("true") : QStringLiteral("false")));
    endPrewarm(token);
}

void DictationWarmup::endPrewarm(const CancellationToken& token) {
    const bool current = m_prewarm.isRunning();
    m_prewarm.finished(token);
    if (current && !m_prewarm.isRunning() && m_prewarmDone) {
        m_prewarmDone->finish();
        m_prewarmDone.reset();
    }
}

QCoro::Task<> DictationWarmup::waitForPrewarm() {
    if (!m_prewarm.isRunning() || !m_prewarmDone) co_return;
    QFuture<void> done = m_prewarmDone->future();
    co_await done;
}

QCoro::Task<std::optional<QString>> DictationWarmup::locale() {
    if (m_resolvedLocale) {
        const std::optional<QString> cachedLocale = m_resolvedLocale;
        co_return cachedLocale;
    }
    DictationSetupTrace scratch;
    co_return co_await resolveLocale(scratch);
}

void DictationWarmup::noteModelMissing(const QString& locale) {
    if (m_installedLocale == locale || m_allocatedLocale == locale) invalidate(QStringLiteral("speech model no longer installed"));
}

void DictationWarmup::noteModelInstalled(const QString& locale) {
    m_installedLocale = locale;
    m_allocatedLocale = locale;
    if (!m_resolvedLocale) m_resolvedLocale = locale;
    prewarm();
}

void DictationWarmup::invalidate(const QString& reason) {
    ++m_generation;
    m_resolvedLocale.reset();
    m_installedLocale.reset();
    m_allocatedLocale.reset();
    m_audioFormat.reset();
    m_prewarm.cancel();
    if (m_prewarmDone) {
        m_prewarmDone->finish();
        m_prewarmDone.reset();
    }
    log().info(QStringLiteral("Dictation warm-up invalidated: ") + reason);
}

void DictationWarmup::languageChanged() {
    invalidate(QStringLiteral("system language changed"));
    prewarm();
}
