#include "Onboarding/StoreTourLocalModel.h"

#include "Providers/MLXModelRuntime.h"
#include "Providers/MLXModelStore.h"

StoreTourLocalModel::StoreTourLocalModel(MLXModelStore& store, MLXModelRuntime& runtime)
    : m_store(store), m_runtime(runtime) {
    auto notify = [this] { Q_EMIT changed(); };
    m_stateChanged = QObject::connect(&m_store, &MLXModelStore::stateChanged, notify);
    m_sizeChanged = QObject::connect(&m_store, &MLXModelStore::sizeOnDiskChanged, notify);
}

StoreTourLocalModel::~StoreTourLocalModel() {
    QObject::disconnect(m_stateChanged);
    QObject::disconnect(m_sizeChanged);
}

MLXModelStore::State StoreTourLocalModel::state() const { return m_store.state(); }
qint64 StoreTourLocalModel::sizeOnDisk() const { return m_store.sizeOnDisk(); }
void StoreTourLocalModel::refresh() { m_store.refresh(); }
void StoreTourLocalModel::download() { m_store.download(); }
std::optional<QString> StoreTourLocalModel::unavailableReason() const { return m_runtime.runtimeUnavailableReason(); }
