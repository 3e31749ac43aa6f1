#pragma once

#include "Base/CancellationToken.h"
#include "Platform/OnDeviceLanguageModel.h"

#include <QStringList>

#include <exception>
#include <memory>
#include <vector>

// A scripted stand-in for the system model: a set availability, replies of whole-so-far
// snapshots that end normally or with a chosen error, and a record of every call.
class ScriptedOnDeviceModel final : public OnDeviceLanguageModel {
public:
    struct Call {
        Configuration configuration;
        QString instructions;
        QString prompt;
        GenerationOptions options;
    };
    struct PrewarmCall {
        Configuration configuration;
        QString instructions;
    };

    Availability available = Availability::available;
    QStringList snapshots;
    std::exception_ptr failure;  // thrown after the snapshots, when set

    std::vector<Call> calls;
    std::vector<PrewarmCall> prewarms;
    mutable std::vector<Configuration> availabilityQueries;
    // Snapshots handed out, and whether the last response's generation has ended (finished,
    // failed or dropped by its consumer).
    std::shared_ptr<int> produced = std::make_shared<int>(0);
    std::shared_ptr<bool> generationEnded = std::make_shared<bool>(false);

    Availability availability(const Configuration& configuration) const override {
        availabilityQueries.push_back(configuration);
        return available;
    }

    SnapshotStream streamResponse(const Configuration& configuration, const QString& instructions,
                                  const QString& prompt, const GenerationOptions& options) override {
        calls.push_back({configuration, instructions, prompt, options});
        *generationEnded = false;
        return respond(snapshots, failure, produced, generationEnded);
    }

    void prewarm(const Configuration& configuration, const QString& instructions) override {
        prewarms.push_back({configuration, instructions});
    }

private:
    struct EndMark {
        std::shared_ptr<bool> ended;
        ~EndMark() { *ended = true; }
    };
    static SnapshotStream respond(QStringList snapshots, std::exception_ptr failure, std::shared_ptr<int> produced,
                                  std::shared_ptr<bool> ended) {
        EndMark mark{ended};
        for (const QString& s : snapshots) {
            ++*produced;
            co_yield QString(s);
        }
        if (failure) std::rethrow_exception(failure);
    }
};
