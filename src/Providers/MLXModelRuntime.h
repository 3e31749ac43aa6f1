#pragma once

#include "Base/Clock.h"
#include "LocalModel/LocalModelRuntime.h"
#include "Platform/Logger.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class TokenizerLibrary;

// Keeps the local model in memory at most once per model folder, shares it between requests,
// and drops it after fifteen minutes without use. Main thread only; a load runs in the
// runtime layer while callers wait.
class MLXModelRuntime {
public:
    using InstalledDirectory = std::function<std::optional<QString>()>;

    static constexpr double kIdleUnloadSeconds = 900.0;

    // Loads run in `runtime` with tokenizers from `tokenizers`; the idle unload runs on `clock`;
    // `installedDirectory` names the model folder (the model store's install check).
    MLXModelRuntime(LocalModelRuntime& runtime, TokenizerLibrary& tokenizers, Clock& clock,
                    InstalledDirectory installedDirectory);
    ~MLXModelRuntime();

    // The installed model folder, if there is one; never loads the model.
    std::optional<QString> installedDirectory() const { return m_installedDirectory(); }
    // The loaded (or loading) model of the installed folder; throws ProviderError
    // "local model not downloaded" without one, or the load's error.
    QCoro::Task<std::shared_ptr<LocalModelContainer>> container();
    // After every request: the model is unloaded when no request comes within the idle time.
    void noteUseEnded();
    // Drops the model now.
    void unload();

    std::optional<QString> runtimeUnavailableReason() const;

    bool hasLoad() const { return m_load.has_value(); }
    qint64 loadID() const { return m_loadID; }
    bool isUnloadArmed() const { return m_unloadTimer && m_unloadTimer->isActive(); }

private:
    struct SharedLoad;
    struct Load {
        QString directory;
        std::shared_ptr<SharedLoad> task;
    };
    static QCoro::Task<> runLoad(std::shared_ptr<SharedLoad> load, LocalModelRuntime* runtime,
                                 TokenizerLibrary* tokenizers, Clock* clock, QString directory);
    static QCoro::Task<std::shared_ptr<LocalModelContainer>> join(std::shared_ptr<SharedLoad> load);

    LocalModelRuntime& m_runtime;
    TokenizerLibrary& m_tokenizers;
    Clock* m_clock;
    InstalledDirectory m_installedDirectory;
    Logger m_log{QStringLiteral("mlx")};
    std::optional<Load> m_load;
    qint64 m_loadID = 0;
    std::unique_ptr<ClockTimer> m_unloadTimer;
};
