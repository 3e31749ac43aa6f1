#include "Platform/LinuxOnDeviceLanguageModel.h"

namespace {

SnapshotStream unavailableResponse() {
    throw OnDeviceLanguageModel::GenerationError(
        OnDeviceLanguageModel::GenerationError::Kind::assetsUnavailable,
        QStringLiteral("this system has no on-device language model"));
    co_return;
}
}  // namespace

OnDeviceLanguageModel::Availability LinuxOnDeviceLanguageModel::availability(const Configuration&) const {
    return Availability::deviceNotEligible;
}

SnapshotStream LinuxOnDeviceLanguageModel::streamResponse(const Configuration&, const QString&, const QString&,
                                                          const GenerationOptions&) {
    return unavailableResponse();
}

void LinuxOnDeviceLanguageModel::prewarm(const Configuration&, const QString&) {}
