#pragma once

#include "Providers/MLXModelStore.h"

#include <QObject>
#include <QString>

#include <optional>

class MLXModelRuntime;

// What the Local Model section reads and asks of the downloadable model: its state, its size
// on disk, the download and the removal, and whether this build's runtime can run it at all.
// The program's source is StoreLocalModelSource; tests hand in their own.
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

Q_SIGNALS:
    void changed();
};

// The model store of the program, with its runtime's reason.
class StoreLocalModelSource final : public LocalModelSource {
    Q_OBJECT
public:
    StoreLocalModelSource(MLXModelStore& store, MLXModelRuntime& runtime, QObject* parent = nullptr);

    MLXModelStore::State state() const override { return m_store.state(); }
    qint64 sizeOnDisk() const override { return m_store.sizeOnDisk(); }
    bool downloadRunning() const override { return m_store.downloads().isRunning(); }
    void download() override { m_store.download(); }
    // The store cancels its coordinator and then reads as not downloaded.
    void cancelDownload() override { m_store.cancelDownload(); }
    void remove() override { m_store.remove(); }
    std::optional<QString> runtimeUnavailableReason() const override;

private:
    MLXModelStore& m_store;
    MLXModelRuntime& m_runtime;
};
