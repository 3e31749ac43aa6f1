#pragma once

#include "LocalModel/LocalModelRuntime.h"

class RowParallel;

// The CPU runtime of this build: the model folder's 4-bit weights are mapped and run in
// place on the threads of `rows`, and the tokenizer comes from the loader the program hands in.
class LinuxLocalModelRuntime final : public LocalModelRuntime {
public:
    explicit LinuxLocalModelRuntime(RowParallel& rows) : m_rows(rows) {}
    std::optional<QString> unavailableReason() const override { return std::nullopt; }
    QCoro::Task<std::shared_ptr<LocalModelContainer>> loadContainer(
        QString modelFolder, std::shared_ptr<const TokenizerLoader> tokenizerLoader) override;
    // Freed model memory goes back to the system instead of staying with the allocator, off the
    // calling thread.
    void clearCache() override;
    // The model goes on a thread of the shared pool, and the freed memory with it.
    void release(std::shared_ptr<LocalModelContainer> container) override;

private:
    RowParallel& m_rows;
};
