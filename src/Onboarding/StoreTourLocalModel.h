#pragma once

#include "Onboarding/OnboardingModel.h"

#include <QMetaObject>

class MLXModelRuntime;
class MLXModelStore;

// The tour's view of the program's local model store and runtime.
class StoreTourLocalModel final : public TourLocalModel {
public:
    StoreTourLocalModel(MLXModelStore& store, MLXModelRuntime& runtime);
    ~StoreTourLocalModel() override;

    MLXModelStore::State state() const override;
    qint64 sizeOnDisk() const override;
    void refresh() override;
    void download() override;
    std::optional<QString> unavailableReason() const override;

private:
    MLXModelStore& m_store;
    MLXModelRuntime& m_runtime;
    QMetaObject::Connection m_stateChanged;
    QMetaObject::Connection m_sizeChanged;
};
