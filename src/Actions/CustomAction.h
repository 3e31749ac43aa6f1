#pragma once

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

// One action the user made: a prompt for the language model, or a JavaScript transform
// (`script` present). Stored in "custom-actions.json" with the keys in field order.
struct CustomAction {
    QUuid id;
    QString name;
    QString prompt;
    std::optional<QString> script;
    std::optional<QString> destination;
    std::optional<bool> envelope;  // written only as true; a stored false reads like absent
    std::optional<QString> imageSource;
    std::optional<QString> fileFormat;
    std::optional<QString> engine;
    std::optional<bool> usesContext;  // as `envelope`
    std::optional<double> minOutputRatio;
    std::optional<QString> forkedFrom;

    // "custom-" and the upper-case UUID: the id of its runnable action.
    QString actionID() const;
    bool isSmart() const { return envelope.value_or(false); }
    bool wantsContext() const { return usesContext.value_or(false); }

    nlohmann::ordered_json toJson() const;
    // Nothing when "id", "name" or "prompt" is missing or any present key has the wrong type.
    static std::optional<CustomAction> fromJson(const nlohmann::json& object);

    bool operator==(const CustomAction&) const = default;
};
