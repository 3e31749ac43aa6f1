#pragma once

#include "LocalModel/ModelTokenizer.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

// The tokenizer library: builds a model folder's tokenizer from its files and renders chat
// templates. Its errors are its own; NoChatTemplateError is the one the program translates.
class TokenizerLibrary {
public:
    virtual ~TokenizerLibrary() = default;

    // Strict: unknown tokenizer kinds are an error rather than a guess.
    virtual QCoro::Task<std::shared_ptr<ModelTokenizer>> build(QString modelFolder, bool strict) = 0;

    class NoChatTemplateError : public std::exception {
    public:
        const char* what() const noexcept override { return "this tokenizer has no chat template"; }
    };
};
