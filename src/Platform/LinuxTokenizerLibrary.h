#pragma once

#include "Platform/TokenizerLibrary.h"

// This build carries no tokenizer library: building a tokenizer fails with a sentence
// that says so.
class LinuxTokenizerLibrary final : public TokenizerLibrary {
public:
    static constexpr const char* kUnavailableReason = "the tokenizer library is not part of this build";
    QCoro::Task<std::shared_ptr<ModelTokenizer>> build(QString modelFolder, bool strict) override;
};
