#pragma once

#include "LocalModel/LocalModelRuntime.h"

#include <QObject>
#include <QStringList>

#include <deque>
#include <exception>
#include <memory>
#include <optional>

// The local model runtime's test double: loads are counted and can be held open or made to
// fail; each container answers with scripted pieces and records what it was asked.
class ScriptedGate;

class ScriptedModelRuntime final : public LocalModelRuntime {
public:
    struct Call {
        QString instructions;
        GenerationParameters parameters;
        QString prompt;
    };

    ScriptedModelRuntime();
    ~ScriptedModelRuntime() override;

    std::optional<QString> unavailableReason() const override { return m_unavailable; }
    QCoro::Task<std::shared_ptr<LocalModelContainer>> loadContainer(
        QString modelFolder, std::shared_ptr<const TokenizerLoader> tokenizerLoader) override;
    void clearCache() override { ++clearCacheCount; }
    void release(std::shared_ptr<LocalModelContainer> container) override {
        if (container) ++releaseCount;
    }

    // Loads wait for releaseLoads() while held.
    void holdLoads(bool hold) { m_hold = hold; }
    void releaseLoads();
    // The next load fails with this error.
    void failNextLoad(std::exception_ptr error) { m_nextFailure = std::move(error); }
    void setUnavailable(std::optional<QString> reason) { m_unavailable = std::move(reason); }

    // What every container streams, piece by piece.
    QStringList pieces{QStringLiteral("Hello"), QStringLiteral(", "), QStringLiteral("world")};
    // Generation stops after this many pieces until releaseGeneration() (-1: never).
    int pauseAfter = -1;
    void releaseGeneration();
    // Generation fails with this error after all pieces.
    std::exception_ptr generationError;

    int loadCount = 0;
    QStringList loadedFolders;
    int clearCacheCount = 0;
    int releaseCount = 0;  // loaded models handed back to be dropped
    bool tokenizerLoaderGiven = false;
    std::vector<Call> calls;
    int generationsStopped = 0;  // responses that ended before their last piece

private:
    std::unique_ptr<ScriptedGate> m_loadGate;
    std::unique_ptr<ScriptedGate> m_generationGate;
    bool m_hold = false;
    std::exception_ptr m_nextFailure;
    std::optional<QString> m_unavailable;
    friend class ScriptedContainer;
};
