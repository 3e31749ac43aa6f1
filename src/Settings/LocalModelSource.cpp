#include "Settings/LocalModelSource.h"

#include "Providers/MLXModelRuntime.h"

namespace {

class StoreSource final : public LocalModelSource {
public:
    explicit StoreSource(MLXModelStore& store) : m_store(store) {
        connect(&store, &MLXModelStore::stateChanged, this, &LocalModelSource::changed);
        connect(&store, &MLXModelStore::sizeOnDiskChanged, this, &LocalModelSource::changed);
    }
    MLXModelStore::State state() const override { return m_store.state(); }
    qint64 sizeOnDisk() const override { return m_store.sizeOnDisk(); }
    bool downloadRunning() const override { return m_store.downloads().isRunning(); }
    void download() override { m_store.download(); }
    // The store cancels its coordinator and then reads as not downloaded.
    void cancelDownload() override { m_store.cancelDownload(); }
    void remove() override { m_store.remove(); }
    std::optional<QString> runtimeUnavailableReason() const override {
        return MLXModelRuntime::shared().runtimeUnavailableReason();
    }

private:
    MLXModelStore& m_store;
};

}  // namespace

LocalModelSource& LocalModelSource::shared() {
    static StoreSource* source = new StoreSource(MLXModelStore::shared());
    return *source;
}
