#include "Providers/MLXModelRuntime.h"

#include "Providers/LocalTokenizerLoader.h"
#include "Providers/MLXModelStore.h"
#include "Providers/ProviderError.h"

#include <QFileInfo>
#include <QObject>

#include <qcoro/qcorosignal.h>

#include <exception>

namespace {
class LoadSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done();
};

MLXModelRuntime* g_override = nullptr;
}  // namespace

// One load of one folder, awaited by every request that wants that folder's model.
struct MLXModelRuntime::SharedLoad {
    bool finished = false;
    std::shared_ptr<LocalModelContainer> container;
    std::exception_ptr error;
    LoadSignal signal;
};

MLXModelRuntime::MLXModelRuntime(LocalModelRuntime* runtime, Clock* clock, InstalledDirectory installedDirectory)
    : m_runtime(runtime),
      m_clock(clock ? clock : &Clock::system()),
      m_installedDirectory(installedDirectory ? std::move(installedDirectory) : InstalledDirectory(&MLXModelStore::installedModelDirectory)) {}

MLXModelRuntime::~MLXModelRuntime() = default;

MLXModelRuntime& MLXModelRuntime::shared() {
    static MLXModelRuntime runtime;
    return g_override ? *g_override : runtime;
}

void MLXModelRuntime::setShared(MLXModelRuntime* runtime) { g_override = runtime; }

std::optional<QString> MLXModelRuntime::runtimeUnavailableReason() const {
    return (m_runtime ? *m_runtime : LocalModelRuntime::shared()).unavailableReason();
}

QCoro::Task<std::shared_ptr<LocalModelContainer>> MLXModelRuntime::container() {
    const std::optional<QString> directory = m_installedDirectory();
    if (!directory) throw ProviderError(QStringLiteral("local model not downloaded"));

    // A model in use is never unloaded by an earlier timer.
    m_unloadTimer.reset();

    if (m_load && m_load->directory == *directory) co_return co_await join(m_load->task);

    // A load of another folder is dropped, not cancelled: its waiters still get its model.
    auto load = std::make_shared<SharedLoad>();
    const qint64 id = ++m_loadID;
    m_load = Load{*directory, load};
    runLoad(load, m_runtime ? m_runtime : &LocalModelRuntime::shared(), m_clock, *directory);

    std::exception_ptr failure;
    std::shared_ptr<LocalModelContainer> result;
    try {
        result = co_await join(load);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Forget the failed load so the next request tries again, unless a newer one replaced it.
        if (m_loadID == id) m_load.reset();
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<std::shared_ptr<LocalModelContainer>> MLXModelRuntime::join(std::shared_ptr<SharedLoad> load) {
    if (!load->finished) co_await qCoro(&load->signal, &LoadSignal::done);
    if (load->error) std::rethrow_exception(load->error);
    co_return load->container;
}

QCoro::Task<> MLXModelRuntime::runLoad(std::shared_ptr<SharedLoad> load, LocalModelRuntime* runtime, Clock* clock,
                                       QString directory) {
    Logger log(QStringLiteral("mlx"));
    log.info(QStringLiteral("Loading local model from %1").arg(QFileInfo(directory).fileName()));
    const QDateTime started = clock->now();
    try {
        load->container = co_await runtime->loadContainer(directory, std::make_shared<LocalTokenizerLoader>());
        const double seconds = started.msecsTo(clock->now()) / 1000.0;
        log.info(QStringLiteral("Local model loaded in %1s").arg(seconds, 0, 'f', 1));
    } catch (...) {
        load->error = std::current_exception();
    }
    load->finished = true;
    Q_EMIT load->signal.done();
}

void MLXModelRuntime::noteUseEnded() {
    if (!m_load) return;
    m_unloadTimer = m_clock->schedule(kIdleUnloadSeconds, [this] { unload(); });
}

void MLXModelRuntime::unload() {
    if (!m_load) return;
    m_load.reset();
    m_unloadTimer.reset();
    // Give back the memory that held the model's arrays.
    (m_runtime ? *m_runtime : LocalModelRuntime::shared()).clearCache();
    m_log.info(QStringLiteral("Local model unloaded after idle period"));
}

#include "MLXModelRuntime.moc"
