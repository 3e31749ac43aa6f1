#pragma once

#include "Providers/MLXModelStore.h"

#include <QObject>
#include <QString>

#include <optional>

// What the Local Model section reads and asks of the downloadable model: its state, its size
// on disk, the download and the removal, and whether this build's runtime can run it at all.
// The program's source is the shared store; tests hand in their own.
class LocalModelSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual MLXModelStore::State state() const = 0;
    virtual qint64 sizeOnDisk() const = 0;
    // A download task is running.
    virtual bool downloadRunning() const = 0;
    virtual void download() = 0;
    // Stops the running download and forgets its partial state.
    virtual void cancelDownload() = 0;
    virtual void remove() = 0;
    // A sentence when this build's runtime cannot run the model.
    virtual std::optional<QString> runtimeUnavailableReason() const = 0;

    // The shared store, with the shared runtime's reason.
    static LocalModelSource& shared();

Q_SIGNALS:
    void changed();
};
