#include "Settings/LocalModelSource.h"

#include "Providers/MLXModelRuntime.h"

StoreLocalModelSource::StoreLocalModelSource(MLXModelStore& store, MLXModelRuntime& runtime, QObject* parent)
    : LocalModelSource(parent), m_store(store), m_runtime(runtime) {
    connect(&store, &MLXModelStore::stateChanged, this, &LocalModelSource::changed);
    connect(&store, &MLXModelStore::sizeOnDiskChanged, this, &LocalModelSource::changed);
}

std::optional<QString> StoreLocalModelSource::runtimeUnavailableReason() const {
    return m_runtime.runtimeUnavailableReason();
}
