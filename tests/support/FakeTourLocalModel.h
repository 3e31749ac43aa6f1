#pragma once

#include "Onboarding/OnboardingModel.h"

// A local model whose state the test sets; it counts what the tour asked of it. A download
// moves it to 0 percent, as the store's does.
class FakeTourLocalModel final : public TourLocalModel {
public:
    MLXModelStore::State current;
    qint64 size = 0;
    std::optional<QString> reason;
    int refreshes = 0;
    int downloads = 0;
    MLXModelStore::State state() const override { return current; }
    qint64 sizeOnDisk() const override { return size; }
    void refresh() override { ++refreshes; }
    void download() override {
        ++downloads;
        set(MLXModelStore::State::downloading(0));
    }
    std::optional<QString> unavailableReason() const override { return reason; }
    void set(MLXModelStore::State state) {
        current = std::move(state);
        Q_EMIT changed();
    }
};
