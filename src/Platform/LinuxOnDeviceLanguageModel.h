#pragma once

#include "Platform/OnDeviceLanguageModel.h"

// Linux has no system language model: the device is never eligible, and a response fails
// with a sentence that says so.
class LinuxOnDeviceLanguageModel final : public OnDeviceLanguageModel {
public:
    Availability availability(const Configuration& configuration) const override;
    SnapshotStream streamResponse(const Configuration& configuration, const QString& instructions,
                                  const QString& prompt, const GenerationOptions& options) override;
    void prewarm(const Configuration& configuration, const QString& instructions) override;
};
