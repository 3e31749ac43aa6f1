#pragma once

#include "LocalModel/TokenizerLibrary.h"

#include <QString>

// Builds a model folder's byte-level BPE tokenizer from tokenizer.json, tokenizer_config.json
// and chat_template.jinja, reading and parsing off the calling thread.
class LinuxTokenizerLibrary final : public TokenizerLibrary {
public:
    QCoro::Task<std::shared_ptr<ModelTokenizer>> build(QString modelFolder, bool strict) override;
};
