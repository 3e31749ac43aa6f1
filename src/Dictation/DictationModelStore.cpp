#include "Dictation/DictationModelStore.h"

#include "Dictation/DictationLocale.h"
#include "Dictation/DictationWarmup.h"
#include "Base/Clock.h"
#include "Platform/SpeechEngine.h"
#include "Providers/ModelDownloadCoordinator.h"

#include <QPointer>

#include <cmath>

namespace {
using Kind = DictationModelState::Kind;
}  // namespace

namespace DictationModelRules {
DictationModelState downloading(double fraction, const std::optional<QString>& detail) {
    int percent = 0;
    if (std::isfinite(fraction) && fraction > 0) percent = int(std::trunc(std::min(fraction, 1.0) * 100));
    std::optional<QString> d;
    if (detail && !detail->isEmpty()) d = detail;
    return DictationModelState::downloading(percent, d);
}
}  // namespace DictationModelRules

DictationModelStore::DictationModelStore(DictationWarmup& warmup, Clock& clock, QString modelsFolder,
                                         QObject* parent)
    : QObject(parent),
      m_warmup(warmup),
      m_clock(clock),
      m_modelsFolder(std::move(modelsFolder)),
      m_downloads(std::make_unique<ModelDownloadCoordinator>(m_clock)) {
    refresh();
}

DictationModelStore::~DictationModelStore() = default;

bool DictationModelStore::isDownloadRunning() const { return m_downloads->isRunning(); }

void DictationModelStore::setState(const DictationModelState& state) {
    if (m_state == state) return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

QCoro::Task<std::optional<DictationModelStore::Module>> DictationModelStore::probeModule() {
    const std::optional<QString> locale = co_await warmup().locale();
    if (!locale) co_return std::nullopt;
    co_return Module{*locale};
}

void DictationModelStore::refresh() {
    if (m_state.is(Kind::downloading) || m_sessionDownloading) return;
    runProbe(++m_probeGeneration);
}

QCoro::Task<> DictationModelStore::runProbe(int g) {
    QPointer<DictationModelStore> self(this);
    const std::optional<Module> module = co_await probeModule();
    if (!self) co_return;
    if (!module) {
        applyProbe(DictationModelState::of(Kind::unsupported), g);
        co_return;
    }
    SpeechEngine& engine = warmup().engine();
    const QStringList supported = co_await engine.supportedLocales();
    if (!self) co_return;
    if (!supported.contains(module->locale)) {
        applyProbe(DictationModelState::of(Kind::unsupported), g);
        co_return;
    }
    const bool installed = co_await DictationLocale::isModelInstalled(engine, module->locale);
    if (!self) co_return;
    if (installed) {
        applyProbe(DictationModelState::of(Kind::installed), g);
        co_return;
    }
    warmup().noteModelMissing(module->locale);
    applyProbe(DictationModelState::of(Kind::notInstalled), g);
}

void DictationModelStore::applyProbe(const DictationModelState& state, int g) {
    if (g != m_probeGeneration || m_downloads->isRunning()) return;
    // A failed download stays, with its retry, until the model turns up.
    if (m_state.is(Kind::failed) && !state.is(Kind::installed)) return;
    setState(state);
}

void DictationModelStore::download() {
    if (m_downloads->isRunning() || m_state.is(Kind::downloadingExternally)) return;
    ++m_probeGeneration;
    setState(DictationModelState::downloading(0, std::nullopt));
    m_logger.info(QStringLiteral("Dictation model download requested"));
    QPointer<DictationModelStore> self(this);
    m_downloads->start([self](ModelDownloadCoordinator::Token token) { return runDownload(self, token); });
}

QCoro::Task<> DictationModelStore::runDownload(QPointer<DictationModelStore> self, ModelDownloadCoordinator::Token token) {
    if (!self) co_return;
    const auto current = [&self, &token] { return self && self->m_downloads->generation() == token.value; };
    const std::optional<Module> module = co_await self->probeModule();
    if (!current()) co_return;
    if (!module) {
        self->setState(DictationModelState::of(Kind::unsupported));
        co_return;
    }
    SpeechTranscriber transcriber;
    transcriber.locale = module->locale;
    const SpeechAssetRequest request = co_await self->warmup().engine().assetInstallationRequest(transcriber);
    if (!current()) co_return;
    if (!request.error.isEmpty()) {
        self->downloadFailed(request.error);
        co_return;
    }
    if (!request.installation) {
        self->downloadInstalled(module->locale);
        co_return;
    }
    std::shared_ptr<SpeechAssetInstallation> installation = request.installation;
    self->m_activeProgress = installation;
    self->m_downloads->poll(kPollSeconds, token, [self, token] { return progressTick(self, token); });
    const QString error = co_await installation->downloadAndInstall();
    if (!current()) co_return;
    if (error.isEmpty())
        self->downloadInstalled(module->locale);
    else
        self->downloadFailed(error);
}

QCoro::Task<> DictationModelStore::progressTick(QPointer<DictationModelStore> self, ModelDownloadCoordinator::Token token) {
    if (self && self->m_downloads->generation() == token.value && self->m_activeProgress) self->noteProgress();
    co_return;
}

void DictationModelStore::downloadInstalled(const QString& locale) {
    m_logger.info(QStringLiteral("Dictation model installed"));
    setState(DictationModelState::of(Kind::installed));
    warmup().noteModelInstalled(locale);
    m_activeProgress.reset();
}

void DictationModelStore::downloadFailed(const QString& error) {
    m_logger.error(QStringLiteral("Dictation model download failed: ") + error);
    setState(DictationModelState::failed(error));
    m_activeProgress.reset();
}

void DictationModelStore::noteProgress() {
    if (!m_downloads->isRunning() || !m_state.is(Kind::downloading) || !m_activeProgress) return;
    const QString detail = m_activeProgress->progressDetail();
    setState(DictationModelRules::downloading(m_activeProgress->fractionCompleted(),
                                              detail.isEmpty() ? std::nullopt : std::optional<QString>(detail)));
}

void DictationModelStore::cancelDownload() {
    if (!m_downloads->isRunning()) return;
    // A session's own download is not ours to stop.
    if (!m_sessionDownloading && m_activeProgress) m_activeProgress->cancel();
    m_downloads->cancel();
    m_activeProgress.reset();
    m_logger.info(QStringLiteral("Dictation model download cancelled"));
    if (m_sessionDownloading) {
        setState(DictationModelState::of(Kind::downloadingExternally));
    } else {
        setState(DictationModelState::of(Kind::unknown));
        refresh();
    }
}

void DictationModelStore::noteDictationStatus(DictationController::Status status) {
    using Status = DictationController::Status;
    m_sessionDownloading = status == Status::downloadingModel;
    if (m_downloads->isRunning()) return;
    switch (status) {
    case Status::idle:
        if (m_state.is(Kind::downloadingExternally)) {
            setState(DictationModelState::of(Kind::unknown));
            refresh();
        }
        break;
    case Status::preparing: break;
    case Status::downloadingModel:
        ++m_probeGeneration;
        setState(DictationModelState::of(Kind::downloadingExternally));
        break;
    case Status::listening:
    case Status::finishing:
        ++m_probeGeneration;
        setState(DictationModelState::of(Kind::installed));
        break;
    }
}
