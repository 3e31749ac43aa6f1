#include "Providers/MLXModelStore.h"

#include "Base/Required.h"
#include "Platform/AppPaths.h"
#include "Providers/ModelHubClient.h"
#include "Platform/UserDefaults.h"
#include "Providers/HubDownloaderBridge.h"
#include "Providers/ProviderError.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorofuture.h>

namespace {
const QString kModelPathKey = QStringLiteral("mlxModelPath");

// Runs a measurement on the thread pool and resumes the caller on its own thread.
QCoro::Task<qint64> measureOffThread() {
    auto promise = std::make_shared<QPromise<qint64>>();
    QFuture<qint64> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise] {
        promise->addResult(MLXModelStore::bytesOnDisk());
        promise->finish();
    });
    co_return co_await future;
}
}  // namespace

QStringList MLXModelStore::filePatterns() {
    return {QStringLiteral("*.safetensors"), QStringLiteral("*.json"), QStringLiteral("*.jinja"), QStringLiteral("*.txt")};
}

MLXModelStore::MLXModelStore(Options options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_clock(required(m_options.clock, "clock")),
      m_defaults(required(m_options.defaults, "defaults")),
      m_downloads(m_clock) {
    refresh();
}

MLXModelStore::~MLXModelStore() = default;

QString MLXModelStore::modelsDirectory() { return AppPaths::dataHome() + QStringLiteral("/Quillory/models"); }

std::optional<QString> MLXModelStore::installedModelDirectory(const UserDefaults& defaults) {
    const std::optional<QString> stored = defaults.string(kModelPathKey);
    if (!stored || stored->isEmpty()) return std::nullopt;
    const QString model = QDir::cleanPath(*stored);
    const QString root = QDir::cleanPath(modelsDirectory()) + QLatin1Char('/');
    if (!model.startsWith(root)) return std::nullopt;
    const QDir dir(model);
    if (!dir.exists()) return std::nullopt;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        if (entry.suffix() == QLatin1String("safetensors")) return model;
    return std::nullopt;
}

qint64 MLXModelStore::bytesOnDisk() {
    qint64 total = 0;
    QDirIterator it(modelsDirectory(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink()) total += info.size();
    }
    return total;
}

int MLXModelStore::downloadPercent(qint64 bytes) {
    if (bytes < 1) return 0;
    const qint64 percent = bytes * 100 / kTotalBytes;
    return int(std::min<qint64>(percent, 99));
}

void MLXModelStore::setState(State state) {
    if (m_state == state) return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void MLXModelStore::setSizeOnDisk(qint64 bytes) {
    if (m_sizeOnDisk == bytes) return;
    m_sizeOnDisk = bytes;
    Q_EMIT sizeOnDiskChanged();
}

void MLXModelStore::refresh() {
    if (m_state.kind == State::Kind::Downloading) return;
    if (!installedModelDirectory(m_defaults)) {
        setState(State::notDownloaded());
        return;
    }
    setState(State::ready());
    updateSizeOnDisk();
}

void MLXModelStore::updateSizeOnDisk() {
    QPointer<MLXModelStore> self(this);
    QThreadPool::globalInstance()->start([self] {
        const qint64 bytes = bytesOnDisk();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, bytes] {
            if (self) self->setSizeOnDisk(bytes);
        }, Qt::QueuedConnection);
    });
}

QCoro::Task<> MLXModelStore::progressTick() {
    QPointer<MLXModelStore> self(this);
    // Partial files are written inside the models folder, so this one measure covers both
    // the finished files and the bodies still arriving.
    const qint64 bytes = co_await measureOffThread();
    if (!self) co_return;
    const int percent = downloadPercent(bytes);
    // A late tick after completion, failure or cancellation changes nothing.
    if (self->m_state.kind == State::Kind::Downloading && self->m_state.percent != percent)
        self->setState(State::downloading(percent));
}

void MLXModelStore::download() {
    if (m_downloads.isRunning()) return;
    setState(State::downloading(0));
    m_log.info(QStringLiteral("Downloading %1").arg(QString::fromLatin1(kRepositoryId)));

    QPointer<MLXModelStore> self(this);
    m_downloads.start([self](ModelDownloadCoordinator::Token token) -> QCoro::Task<> {
        if (!self) co_return;
        self->m_downloads.poll(kProgressInterval, token, [self]() -> QCoro::Task<> {
            if (self) co_await self->progressTick();
        });

        const QUrl endpoint = self->m_options.hubEndpoint.isEmpty()
                                  ? QUrl(QString::fromLatin1(ModelHubClient::kDefaultEndpoint))
                                  : self->m_options.hubEndpoint;
        ModelHubClient client(modelsDirectory(), endpoint);
        HubDownloaderBridge bridge(client);

        std::optional<QString> folder;
        std::optional<QString> failure;
        bool cancelled = false;
        try {
            folder = co_await bridge.download(QString::fromLatin1(kRepositoryId), QString::fromLatin1(kRevision),
                                              filePatterns(), false, [](const ModelHubClient::Progress&) {},
                                              token.cancellation);
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (const ProviderError& error) {
            failure = error.message();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self) co_return;
        const bool current = token.value == self->m_downloads.generation();

        if (cancelled) {
            self->m_log.info(QStringLiteral("Model download cancelled"));
            if (current) self->setState(State::notDownloaded());
        } else if (failure) {
            self->m_log.error(QStringLiteral("Model download failed: %1").arg(*failure));
            if (current) self->setState(State::failed(*failure));
        } else if (current) {
            self->m_defaults.set(kModelPathKey, *folder);
            self->m_log.info(QStringLiteral("Model downloaded to %1").arg(*folder));
            self->setState(State::ready());
            self->updateSizeOnDisk();
        }
    });
}

void MLXModelStore::cancelDownload() {
    if (!m_downloads.isRunning()) return;
    m_downloads.cancel();
    setState(State::notDownloaded());
}

void MLXModelStore::remove() {
    cancelDownload();
    QTimer::singleShot(0, QCoreApplication::instance(), m_options.unloadModel);
    QDir(modelsDirectory()).removeRecursively();
    m_defaults.remove(kModelPathKey);
    setSizeOnDisk(0);
    setState(State::notDownloaded());
    m_log.info(QStringLiteral("Local model removed"));
}
