#include "Providers/AppleOnDeviceProvider.h"

#include "Providers/ProviderError.h"

using Model = OnDeviceLanguageModel;

namespace {

// Turns the model's generation failures into ProviderError; everything else (cancellation
// among it) passes unchanged.
SnapshotStream relay(SnapshotStream response, CancellationToken cancellation) {
    try {
        auto it = co_await response.begin();
        while (it != response.end()) {
            if (cancellation.isCancelled()) throw CancelledError{};
            co_yield *it;
            co_await ++it;
        }
    } catch (const Model::GenerationError& error) {
        throw ProviderError(AppleOnDeviceProvider::friendlyMessage(error));
    }
    if (cancellation.isCancelled()) throw CancelledError{};
}

}  // namespace

Model::Configuration AppleOnDeviceProvider::configuration() {
    return {Model::UseCase::general, Model::Guardrails::permissiveContentTransformations};
}

Model::GenerationOptions AppleOnDeviceProvider::options(const TransformRequest& request) {
    Model::GenerationOptions options;
    if (request.temperature) {
        options.randomTopK = 50;
        options.temperature = *request.temperature;
    }
    return options;
}

QString AppleOnDeviceProvider::reasonText(Model::Availability availability) {
    switch (availability) {
    case Model::Availability::available: return {};
    case Model::Availability::deviceNotEligible: return QStringLiteral("device not eligible for Apple Intelligence");
    case Model::Availability::appleIntelligenceNotEnabled: return QStringLiteral("Apple Intelligence is not enabled");
    case Model::Availability::modelNotReady: return QStringLiteral("on-device model is still downloading");
    case Model::Availability::otherReason: break;
    }
    return QStringLiteral("on-device model unavailable");
}

QString AppleOnDeviceProvider::friendlyMessage(const Model::GenerationError& error) {
    using Kind = Model::GenerationError::Kind;
    switch (error.kind()) {
    case Kind::exceededContextWindowSize: return QStringLiteral("text is too long for the on-device model");
    case Kind::guardrailViolation: return QStringLiteral("the on-device model declined this content");
    case Kind::unsupportedLanguageOrLocale: return QStringLiteral("language not supported by the on-device model");
    case Kind::refusal: return QStringLiteral("the on-device model declined this request");
    default: return error.description();
    }
}

QString AppleOnDeviceProvider::standardInstructions() {
    return QStringLiteral(
        "You are a text transformation tool. Reply with only the transformed text \u2014 no preamble, no "
        "explanations, no Markdown code fences (```), and no quotation marks around the output.");
}

QCoro::Task<ProviderAvailability> AppleOnDeviceProvider::availability() const {
    const Model::Availability a = model().availability(configuration());
    if (a == Model::Availability::available) co_return ProviderAvailability::available();
    co_return ProviderAvailability::unavailable(reasonText(a));
}

SnapshotStream AppleOnDeviceProvider::transform(TransformRequest request) const {
    SnapshotStream response =
        model().streamResponse(configuration(), request.instructions, request.prompt, options(request));
    return relay(std::move(response), request.cancellation);
}

void AppleOnDeviceProvider::prewarm() const {
    OnDeviceLanguageModel& m = model();
    if (m.availability(configuration()) != Model::Availability::available) return;
    m.prewarm(configuration(), standardInstructions());
}
