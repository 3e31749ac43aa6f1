#pragma once

#include "LocalModel/TokenizerLoader.h"

class TokenizerLibrary;

// Builds a model folder's tokenizer with the tokenizer library (strict mode) and hands it to
// the runtime through LocalTokenizerBridge. Library errors pass through unchanged.
class LocalTokenizerLoader final : public TokenizerLoader {
public:
    explicit LocalTokenizerLoader(TokenizerLibrary& library) : m_library(library) {}
    QCoro::Task<std::shared_ptr<ModelTokenizer>> load(QString modelFolder) const override;

private:
    TokenizerLibrary& m_library;
};
