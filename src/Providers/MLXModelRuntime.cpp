#include "Providers/MLXModelRuntime.h"

#include "Providers/LocalTokenizerLoader.h"
#include "Providers/MLXModelStore.h"
#include "Providers/ProviderError.h"
#include "Base/Required.h"

#include <QFileInfo>

#include <coroutine>
#include <vector>

#include <exception>
#include <stdexcept>

// One load of one folder, awaited by every request that wants that folder's model.
struct MLXModelRuntime::SharedLoad {
    bool finished = false;
    std::shared_ptr<LocalModelContainer> container;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        SharedLoad* load;
        bool await_ready() const noexcept { return load->finished; }
        void await_suspend(std::coroutine_handle<> waiter) { load->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    void complete() {
        finished = true;
        auto resumed = std::move(waiters);
        waiters.clear();
        for (auto handle : resumed) handle.resume();
    }
};

MLXModelRuntime::MLXModelRuntime(LocalModelRuntime& runtime, TokenizerLibrary& tokenizers, Clock& clock,
                                 InstalledDirectory installedDirectory)
    : m_runtime(runtime),
      m_tokenizers(tokenizers),
      m_clock(&clock),
      m_installedDirectory(required(std::move(installedDirectory), "installed directory check")) {}

MLXModelRuntime::~MLXModelRuntime() = default;

std::optional<QString> MLXModelRuntime::runtimeUnavailableReason() const { return m_runtime.unavailableReason(); }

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
    runLoad(load, &m_runtime, &m_tokenizers, m_clock, *directory);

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
    co_await SharedLoad::Awaiter{load.get()};
    if (load->error) std::rethrow_exception(load->error);
    // A copy: co_return moves from what it is given, and every waiter needs the container.
    std::shared_ptr<LocalModelContainer> shared = load->container;
    co_return shared;
}

QCoro::Task<> MLXModelRuntime::runLoad(std::shared_ptr<SharedLoad> load, LocalModelRuntime* runtime,
                                       TokenizerLibrary* tokenizers, Clock* clock, QString directory) {
    Logger log(QStringLiteral("mlx"));
    log.info(QStringLiteral("Loading local model from %1").arg(QFileInfo(directory).fileName()));
    const QDateTime started = clock->now();
    try {
        std::shared_ptr<LocalModelContainer> loaded =
            co_await runtime->loadContainer(directory, std::make_shared<LocalTokenizerLoader>(*tokenizers));
        load->container = std::move(loaded);
        const double seconds = started.msecsTo(clock->now()) / 1000.0;
        log.info(QStringLiteral("Local model loaded in %1s").arg(seconds, 0, 'f', 1));
    } catch (...) {
        load->error = std::current_exception();
    }
    load->complete();
}

void MLXModelRuntime::noteUseEnded() {
    if (!m_load) return;
    m_unloadTimer = m_clock->schedule(kIdleUnloadSeconds, [this] { unload(); });
}

void MLXModelRuntime::unload() {
    if (!m_load) return;
    // A finished load hands its model to the runtime to drop away from this thread; one still
    // loading goes to its waiters, and with the last of them.
    std::shared_ptr<LocalModelContainer> loaded = m_load->task->finished ? std::move(m_load->task->container) : nullptr;
    m_load.reset();
    m_unloadTimer.reset();
    m_runtime.release(std::move(loaded));
    // Give back the memory that held the model's arrays.
    m_runtime.clearCache();
    m_log.info(QStringLiteral("Local model unloaded after idle period"));
}

