#pragma once

#include "LocalModel/DecoderModel.h"
#include "LocalModel/LocalModelRuntime.h"
#include "LocalModel/ModelTokenizer.h"

#include <memory>
#include <vector>

class RowParallel;

// A model folder loaded for the CPU runtime: its decoder and its tokenizer. Each response
// is generated on a thread of its own; the pieces come back to the caller's thread through
// its event loop, so the caller never waits on a token.
class CpuModelContainer final : public LocalModelContainer {
public:
    CpuModelContainer(std::shared_ptr<const DecoderModel> model, std::shared_ptr<ModelTokenizer> tokenizer,
                      RowParallel& pool);

    QCoro::AsyncGenerator<QString> respond(QString instructions, GenerationParameters parameters, QString prompt,
                                           CancellationToken cancellation) override;

    // The tokens that end a response: the tokenizer's end-of-sequence token and the config's.
    const std::vector<int>& endTokens() const { return m_endTokens; }
    const DecoderModel& model() const { return *m_model; }

    // Every response's random draws start from this seed instead of a fresh one (tests).
    void setSeed(uint64_t seed) { m_seed = seed; m_fixedSeed = true; }

private:
    std::shared_ptr<const DecoderModel> m_model;
    std::shared_ptr<ModelTokenizer> m_tokenizer;
    RowParallel& m_pool;
    std::vector<int> m_endTokens;
    uint64_t m_seed = 0;
    bool m_fixedSeed = false;
};
