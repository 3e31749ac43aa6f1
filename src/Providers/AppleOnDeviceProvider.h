#pragma once

#include "Platform/OnDeviceLanguageModel.h"
#include "Providers/LLMProvider.h"

// The engine over the system's on-device language model.
class AppleOnDeviceProvider final : public LLMProvider {
public:
    explicit AppleOnDeviceProvider(OnDeviceLanguageModel& model) : m_model(model) {}

    QString id() const override { return QStringLiteral("apple"); }
    QString displayName() const override { return QStringLiteral("Apple Intelligence"); }
    QCoro::Task<ProviderAvailability> availability() const override;
    SnapshotStream transform(TransformRequest request) const override;

    // Asks the system to get the model ready; does nothing while it is unavailable.
    void prewarm() const;

    // The configuration every call uses.
    static OnDeviceLanguageModel::Configuration configuration();
    // The options a request runs with.
    static OnDeviceLanguageModel::GenerationOptions options(const TransformRequest& request);
    // The user text for a generation failure.
    static QString friendlyMessage(const OnDeviceLanguageModel::GenerationError& error);
    // The reason text for an unavailable model.
    static QString reasonText(OnDeviceLanguageModel::Availability availability);

    // The action executor's standard instructions, used for prewarming.
    static QString standardInstructions();

private:
    OnDeviceLanguageModel& model() const { return m_model; }
    OnDeviceLanguageModel& m_model;
};
