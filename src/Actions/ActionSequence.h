#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

// A named chain of actions: the copied text goes through each step in turn. Steps are action
// ids as the catalogue names them ("fix", "custom-" + UUID); an id may repeat.
struct ActionSequence {
    QUuid id;
    QString name;
    QStringList stepIDs;

    // "sequence-" and the upper-case UUID: how rules and use counts name it.
    QString sequenceID() const;
    // The UUID of a "sequence-" id, when the rest is a UUID.
    static std::optional<QUuid> uuidFromSequenceID(const QString& id);

    nlohmann::ordered_json toJson() const;
    // Nothing when "id", "name" or "stepIDs" is missing or mistyped.
    static std::optional<ActionSequence> fromJson(const nlohmann::json& object);

    bool operator==(const ActionSequence&) const = default;
};
