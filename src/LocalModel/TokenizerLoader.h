#pragma once

#include "LocalModel/ModelTokenizer.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// What the local model runtime is handed to build a model folder's tokenizer.
class TokenizerLoader {
public:
    virtual ~TokenizerLoader() = default;
    virtual QCoro::Task<std::shared_ptr<ModelTokenizer>> load(QString modelFolder) const = 0;
};
