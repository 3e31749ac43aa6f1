#pragma once

#include "Base/SnapshotStream.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

// The system's on-device language model, behind a layer of our own: on a platform with such
// a model it is a thin wrapper over it; where none exists the layer says so (see
// LinuxOnDeviceLanguageModel). Each call sets up what it needs and keeps nothing.
class OnDeviceLanguageModel {
public:
    enum class UseCase { general, contentTagging };
    enum class Guardrails { standard, permissiveContentTransformations };
    struct Configuration {
        UseCase useCase = UseCase::general;
        Guardrails guardrails = Guardrails::standard;
        bool operator==(const Configuration&) const = default;
    };

    enum class Availability { available, deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, otherReason };

    // Sampling of one response; every field absent means the model's own defaults.
    struct GenerationOptions {
        std::optional<int> randomTopK;  // pick at random among the k most likely tokens
        std::optional<quint64> seed;
        std::optional<double> temperature;
        std::optional<int> maximumResponseTokens;
        bool operator==(const GenerationOptions&) const = default;
    };

    // What a response stream throws when the model itself fails to generate.
    class GenerationError : public std::exception {
    public:
        enum class Kind {
            exceededContextWindowSize,
            guardrailViolation,
            unsupportedLanguageOrLocale,
            refusal,
            assetsUnavailable,
            rateLimited,
            decodingFailure,
        };
        GenerationError(Kind kind, QString description)
            : m_kind(kind), m_description(std::move(description)), m_utf8(m_description.toStdString()) {}
        Kind kind() const { return m_kind; }
        const QString& description() const { return m_description; }
        const char* what() const noexcept override { return m_utf8.c_str(); }

    private:
        Kind m_kind;
        QString m_description;
        std::string m_utf8;
    };

    virtual ~OnDeviceLanguageModel() = default;

    virtual Availability availability(const Configuration& configuration) const = 0;
    // A fresh session with no tools and the given instructions answers the prompt; the stream
    // yields the whole response so far. Dropping the stream stops the generation.
    virtual SnapshotStream streamResponse(const Configuration& configuration, const QString& instructions,
                                          const QString& prompt, const GenerationOptions& options) = 0;
    // Asks the system to get the model ready for a session with these instructions; returns at once.
    virtual void prewarm(const Configuration& configuration, const QString& instructions) = 0;
};
