#pragma once

#include <QString>

#include <optional>

// Whether an engine can run now, and if not, why. The reason is a short lower-case phrase
// without a final full stop that reads after the engine's name ("not running").
class ProviderAvailability {
public:
    static ProviderAvailability available() { return ProviderAvailability(); }
    static ProviderAvailability unavailable(QString reason) {
        ProviderAvailability a;
        a.m_reason = std::move(reason);
        return a;
    }

    bool isAvailable() const { return !m_reason.has_value(); }
    // Empty when the engine is available.
    QString reason() const { return m_reason.value_or(QString()); }

    bool operator==(const ProviderAvailability& other) const = default;

private:
    ProviderAvailability() = default;
    std::optional<QString> m_reason;
};
