#pragma once

#include "Base/CancellationToken.h"
#include "LocalModel/GenerationParameters.h"
#include "LocalModel/TokenizerLoader.h"

#include <QString>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// A model loaded into memory by the local model runtime.
class LocalModelContainer {
public:
    virtual ~LocalModelContainer() = default;
    // One chat session for this request only: the instructions as the system message, no tools,
    // no additional context. Streams the response piece by piece (each element is the piece
    // added since the previous one); throws the runtime's error when generation fails and
    // CancelledError when the token fires. Dropping the stream stops generation.
    virtual QCoro::AsyncGenerator<QString> respond(QString instructions, GenerationParameters parameters,
                                                   QString prompt, CancellationToken cancellation) = 0;
};

// The language-model runtime that loads and runs the local model in-process.
class LocalModelRuntime {
public:
    virtual ~LocalModelRuntime() = default;

    // A sentence (lower case, no final full stop) when this build cannot run the model at all.
    virtual std::optional<QString> unavailableReason() const = 0;
    // Loads the model of a folder; throws the runtime's error (damaged files, unsupported model,
    // tokenizer error).
    virtual QCoro::Task<std::shared_ptr<LocalModelContainer>> loadContainer(
        QString modelFolder, std::shared_ptr<const TokenizerLoader> tokenizerLoader) = 0;
    // Gives back memory the runtime keeps cached after a model is dropped.
    virtual void clearCache() = 0;
    // Drops a model the program is done with, without holding up the calling thread: giving
    // back gigabytes of weights takes tens of milliseconds. A model another holder still uses
    // goes when its last holder lets go.
    virtual void release(std::shared_ptr<LocalModelContainer> container) = 0;
};
