#include "support/ScriptedModelRuntime.h"

#include <qcoro/qcorosignal.h>

// Emits once per release; waiters resume from it.
class ScriptedGate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

class ScriptedContainer final : public LocalModelContainer {
public:
    explicit ScriptedContainer(ScriptedModelRuntime* owner) : m_owner(owner) {}

    QCoro::AsyncGenerator<QString> respond(QString instructions, GenerationParameters parameters, QString prompt,
                                           CancellationToken cancellation) override {
        ScriptedModelRuntime* owner = m_owner;
        owner->calls.push_back({instructions, parameters, prompt});
        struct Stopped {
            ScriptedModelRuntime* owner;
            bool finished = false;
            ~Stopped() {
                if (!finished) ++owner->generationsStopped;
            }
        } stopped{owner};
        for (int i = 0; i < owner->pieces.size(); ++i) {
            if (owner->pauseAfter >= 0 && i == owner->pauseAfter)
                co_await qCoro(owner->m_generationGate.get(), &ScriptedGate::opened);
            if (cancellation.isCancelled()) throw CancelledError{};
            co_yield owner->pieces[i];
        }
        stopped.finished = true;
        if (owner->generationError) std::rethrow_exception(owner->generationError);
    }

private:
    ScriptedModelRuntime* m_owner;
};

ScriptedModelRuntime::ScriptedModelRuntime()
    : m_loadGate(std::make_unique<ScriptedGate>()), m_generationGate(std::make_unique<ScriptedGate>()) {}

ScriptedModelRuntime::~ScriptedModelRuntime() = default;

void ScriptedModelRuntime::releaseLoads() {
    m_hold = false;
    m_loadGate->open();
}

void ScriptedModelRuntime::releaseGeneration() {
    pauseAfter = -1;
    m_generationGate->open();
}

QCoro::Task<std::shared_ptr<LocalModelContainer>> ScriptedModelRuntime::loadContainer(
    QString modelFolder, std::shared_ptr<const TokenizerLoader> tokenizerLoader) {
    ++loadCount;
    loadedFolders.append(modelFolder);
    tokenizerLoaderGiven = tokenizerLoader != nullptr;
    if (m_hold) co_await qCoro(m_loadGate.get(), &ScriptedGate::opened);
    if (m_nextFailure) {
        auto failure = std::exchange(m_nextFailure, nullptr);
        std::rethrow_exception(failure);
    }
    co_return std::make_shared<ScriptedContainer>(this);
}

#include "ScriptedModelRuntime.moc"
