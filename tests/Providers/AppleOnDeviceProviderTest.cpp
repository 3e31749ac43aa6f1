#include "Platform/LinuxOnDeviceLanguageModel.h"
#include "Providers/AppleOnDeviceProvider.h"
#include "Providers/ProviderError.h"
#include "support/ScriptedOnDeviceModel.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

namespace {

using Model = OnDeviceLanguageModel;
using Kind = Model::GenerationError::Kind;

const Model::Configuration kExpectedConfiguration{Model::UseCase::general,
                                                  Model::Guardrails::permissiveContentTransformations};

struct Outcome {
    QStringList snapshots;
    std::optional<QString> providerError;
    bool cancelled = false;
    bool otherError = false;
};

QCoro::Task<Outcome> consume(SnapshotStream stream, int stopAfter = -1) {
    Outcome out;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            out.snapshots << *it;
            if (out.snapshots.size() == stopAfter) co_return out;
            co_await ++it;
        }
    } catch (const ProviderError& e) {
        out.providerError = e.message();
    } catch (const CancelledError&) {
        out.cancelled = true;
    } catch (...) {
        out.otherError = true;
    }
    co_return out;
}

TransformRequest request(std::optional<double> temperature = std::nullopt) {
    return TransformRequest{QStringLiteral("Fix the grammar."), QStringLiteral("he go home"), temperature};
}

TEST(AppleOnDeviceProvider, LinuxReportsTheDeviceAsNotEligible) {
    LinuxOnDeviceLanguageModel platformModel;
    AppleOnDeviceProvider engine(platformModel);
    EXPECT_EQ(engine.id(), QStringLiteral("apple"));
    EXPECT_EQ(engine.displayName(), QStringLiteral("Apple Intelligence"));
    EXPECT_EQ(testing_support::waitFor(engine.availability()),
              ProviderAvailability::unavailable(QStringLiteral("device not eligible for Apple Intelligence")));
    // A transform anyway fails with a sentence, never a fake success.
    const Outcome out = testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_TRUE(out.snapshots.isEmpty());
    ASSERT_TRUE(out.providerError);
    EXPECT_FALSE(out.providerError->isEmpty());
    engine.prewarm();  // does nothing, and must not fail
}

TEST(AppleOnDeviceProvider, AvailabilityReasons) {
    ScriptedOnDeviceModel model;
    AppleOnDeviceProvider engine(model);
    const std::vector<std::pair<Model::Availability, QString>> cases = {
        {Model::Availability::deviceNotEligible, "device not eligible for Apple Intelligence"},
        {Model::Availability::appleIntelligenceNotEnabled, "Apple Intelligence is not enabled"},
        {Model::Availability::modelNotReady, "on-device model is still downloading"},
        {Model::Availability::otherReason, "on-device model unavailable"},
    };
    for (const auto& [platform, reason] : cases) {
        model.available = platform;
        EXPECT_EQ(testing_support::waitFor(engine.availability()), ProviderAvailability::unavailable(reason));
    }
    model.available = Model::Availability::available;
    EXPECT_TRUE(testing_support::waitFor(engine.availability()).isAvailable());
    for (const auto& config : model.availabilityQueries) EXPECT_EQ(config, kExpectedConfiguration);
}

TEST(AppleOnDeviceProvider, SamplingFollowsTheRequestTemperature) {
    ScriptedOnDeviceModel model;
    model.snapshots = {QStringLiteral("He"), QStringLiteral("He goes"), QStringLiteral("He goes home.")};
    AppleOnDeviceProvider engine(model);

    const Outcome plain = testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_EQ(plain.snapshots, model.snapshots);
    ASSERT_EQ(model.calls.size(), 1u);
    EXPECT_EQ(model.calls[0].options, Model::GenerationOptions{});
    EXPECT_EQ(model.calls[0].configuration, kExpectedConfiguration);
    EXPECT_EQ(model.calls[0].instructions, QStringLiteral("Fix the grammar."));
    EXPECT_EQ(model.calls[0].prompt, QStringLiteral("he go home"));

    testing_support::waitFor(consume(engine.transform(request(0.3))));
    ASSERT_EQ(model.calls.size(), 2u);
    const Model::GenerationOptions& o = model.calls[1].options;
    EXPECT_EQ(o.randomTopK, 50);
    EXPECT_EQ(o.seed, std::nullopt);
    EXPECT_EQ(o.temperature, 0.3);
    EXPECT_EQ(o.maximumResponseTokens, std::nullopt);
}

TEST(AppleOnDeviceProvider, GenerationErrorsBecomeFriendlySentences) {
    ScriptedOnDeviceModel model;
    AppleOnDeviceProvider engine(model);
    const std::vector<std::pair<Kind, QString>> cases = {
        {Kind::exceededContextWindowSize, "text is too long for the on-device model"},
        {Kind::guardrailViolation, "the on-device model declined this content"},
        {Kind::unsupportedLanguageOrLocale, "language not supported by the on-device model"},
        {Kind::refusal, "the on-device model declined this request"},
        {Kind::rateLimited, "the system is busy, try again shortly"},  // its own description
    };
    for (const auto& [kind, message] : cases) {
        model.snapshots = {QStringLiteral("partial")};
        model.failure = std::make_exception_ptr(Model::GenerationError(kind, QStringLiteral("the system is busy, try again shortly")));
        const Outcome out = testing_support::waitFor(consume(engine.transform(request())));
        EXPECT_EQ(out.snapshots, QStringList{QStringLiteral("partial")});
        EXPECT_EQ(out.providerError, message);
    }
    // Errors that are not generation errors pass unchanged.
    model.failure = std::make_exception_ptr(CancelledError{});
    EXPECT_TRUE(testing_support::waitFor(consume(engine.transform(request()))).cancelled);
    model.failure = std::make_exception_ptr(std::runtime_error("io"));
    const Outcome other = testing_support::waitFor(consume(engine.transform(request())));
    EXPECT_TRUE(other.otherError);
    EXPECT_FALSE(other.providerError);
}

TEST(AppleOnDeviceProvider, EndingTheIterationStopsTheGeneration) {
    ScriptedOnDeviceModel model;
    for (int i = 1; i <= 50; ++i) model.snapshots << QString(i, QLatin1Char('a'));
    AppleOnDeviceProvider engine(model);
    const Outcome out = testing_support::waitFor(consume(engine.transform(request()), 2));
    EXPECT_EQ(out.snapshots.size(), 2);
    EXPECT_EQ(*model.produced, 2);
    EXPECT_TRUE(*model.generationEnded);
}

TEST(AppleOnDeviceProvider, PrewarmOnlyWhenAvailableWithTheStandardInstructions) {
    ScriptedOnDeviceModel model;
    AppleOnDeviceProvider engine(model);
    model.available = Model::Availability::modelNotReady;
    engine.prewarm();
    EXPECT_TRUE(model.prewarms.empty());
    model.available = Model::Availability::available;
    engine.prewarm();
    ASSERT_EQ(model.prewarms.size(), 1u);
    EXPECT_EQ(model.prewarms[0].configuration, kExpectedConfiguration);
    EXPECT_EQ(model.prewarms[0].instructions,
              QStringLiteral("You are a text transformation tool. Reply with only the transformed text \u2014 no "
                             "preamble, no explanations, no Markdown code fences (```), and no quotation marks "
                             "around the output."));
}

}  // namespace
