#pragma once

#include "Platform/LocalModelRuntime.h"

// Linux has no MLX, and this build ships no CPU runtime yet: the runtime says so, and a
// load fails with the same sentence. Never a pretended model.
class LinuxLocalModelRuntime final : public LocalModelRuntime {
public:
    static constexpr const char* kUnavailableReason = "local model runtime is not part of this build";

    std::optional<QString> unavailableReason() const override;
    QCoro::Task<std::shared_ptr<LocalModelContainer>> loadContainer(
        QString modelFolder, std::shared_ptr<const TokenizerLoader> tokenizerLoader) override;
    void clearCache() override {}  // nothing is ever loaded, so nothing is cached
};
