#include "Actions/ActionSequence.h"

#include "Base/JsonUtil.h"
#include "Base/TextUtil.h"

QString ActionSequence::sequenceID() const { return QStringLiteral("sequence-") + JsonUtil::uuidString(id); }

std::optional<QUuid> ActionSequence::uuidFromSequenceID(const QString& id) {
    const QLatin1String prefix("sequence-");
    if (!id.startsWith(prefix)) return std::nullopt;
    const QString rest = id.mid(prefix.size());
    // Canonical 8-4-4-4-12 text only, as the stored ids are written.
    if (!TextUtil::fullMatch(QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"), rest))
        return std::nullopt;
    return JsonUtil::parseUuid(rest);
}

nlohmann::ordered_json ActionSequence::toJson() const {
    nlohmann::ordered_json o;
    o["id"] = JsonUtil::str(JsonUtil::uuidString(id));
    o["name"] = JsonUtil::str(name);
    o["stepIDs"] = nlohmann::ordered_json::array();
    for (const QString& step : stepIDs) o["stepIDs"].push_back(JsonUtil::str(step));
    return o;
}

std::optional<ActionSequence> ActionSequence::fromJson(const nlohmann::json& o) {
    const auto id = JsonUtil::string(o, "id");
    const auto name = JsonUtil::string(o, "name");
    if (!id || !name || !o.contains("stepIDs") || !o.at("stepIDs").is_array()) return std::nullopt;
    const auto uuid = JsonUtil::parseUuid(*id);
    if (!uuid) return std::nullopt;
    ActionSequence s;
    s.id = *uuid;
    s.name = *name;
    for (const auto& step : o.at("stepIDs")) {
        if (!step.is_string()) return std::nullopt;
        s.stepIDs.append(JsonUtil::qstr(step.get<std::string>()));
    }
    return s;
}
