#include "Actions/CustomAction.h"

#include "Base/JsonUtil.h"

using nlohmann::json;
using nlohmann::ordered_json;

QString CustomAction::actionID() const { return QStringLiteral("custom-") + JsonUtil::uuidString(id); }

ordered_json CustomAction::toJson() const {
    ordered_json o;
    o["id"] = JsonUtil::str(JsonUtil::uuidString(id));
    o["name"] = JsonUtil::str(name);
    o["prompt"] = JsonUtil::str(prompt);
    auto text = [&](const char* key, const std::optional<QString>& v) {
        if (v) o[key] = JsonUtil::str(*v);
    };
    text("script", script);
    text("destination", destination);
    if (envelope) o["envelope"] = *envelope;
    text("imageSource", imageSource);
    text("fileFormat", fileFormat);
    text("engine", engine);
    if (usesContext) o["usesContext"] = *usesContext;
    if (minOutputRatio) o["minOutputRatio"] = *minOutputRatio;
    text("forkedFrom", forkedFrom);
    return o;
}

std::optional<CustomAction> CustomAction::fromJson(const json& o) {
    if (!o.is_object()) return std::nullopt;
    CustomAction a;
    const auto id = JsonUtil::string(o, "id");
    const auto name = JsonUtil::string(o, "name");
    const auto prompt = JsonUtil::string(o, "prompt");
    if (!id || !name || !prompt) return std::nullopt;
    const auto uuid = JsonUtil::parseUuid(*id);
    if (!uuid) return std::nullopt;
    a.id = *uuid;
    a.name = *name;
    a.prompt = *prompt;

    bool ok = true;
    // An optional key may be absent or null; when it holds a value, that value must have its type.
    auto present = [&](const char* key) { return o.contains(key) && !o.at(key).is_null(); };
    auto text = [&](const char* key, std::optional<QString>& field) {
        if (!present(key)) return;
        if (!o.at(key).is_string()) ok = false;
        else field = JsonUtil::qstr(o.at(key).get<std::string>());
    };
    auto flag = [&](const char* key, std::optional<bool>& field) {
        if (!present(key)) return;
        if (!o.at(key).is_boolean()) ok = false;
        else field = o.at(key).get<bool>();
    };
    text("script", a.script);
    text("destination", a.destination);
    flag("envelope", a.envelope);
    text("imageSource", a.imageSource);
    text("fileFormat", a.fileFormat);
    text("engine", a.engine);
    flag("usesContext", a.usesContext);
    if (present("minOutputRatio")) {
        if (!o.at("minOutputRatio").is_number()) ok = false;
        else a.minOutputRatio = o.at("minOutputRatio").get<double>();
    }
    text("forkedFrom", a.forkedFrom);
    if (!ok) return std::nullopt;
    return a;
}
