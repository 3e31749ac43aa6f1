#include "Actions/ActionShare.h"

#include "Platform/TextUtil.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

bool optionalString(const json& j, const char* key, std::optional<QString>& out) {
    if (!j.contains(key) || j[key].is_null()) return true;
    if (!j[key].is_string()) return false;
    out = QString::fromStdString(j[key].get<std::string>());
    return true;
}

std::optional<SharedAction> fromPayload(const QString& payload) {
    if (payload.isEmpty()) return std::nullopt;
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        payload.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return ActionShare::decode(*decoded);
}

}  // namespace

std::optional<SharedAction> ActionShare::decode(const QByteArray& bytes) {
    if (bytes.size() > kMaxBytes) return std::nullopt;
    const json j = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    if (!j.contains("format") || !j["format"].is_string() || !j.contains("version") ||
        !j["version"].is_number_integer() || !j.contains("name") || !j["name"].is_string() ||
        !j.contains("prompt") || !j["prompt"].is_string())
        return std::nullopt;
    SharedAction action;
    action.format = QString::fromStdString(j["format"].get<std::string>());
    action.version = j["version"].get<qint64>();
    action.name = QString::fromStdString(j["name"].get<std::string>());
    action.prompt = QString::fromStdString(j["prompt"].get<std::string>());
    if (!optionalString(j, "script", action.script) || !optionalString(j, "destination", action.destination) ||
        !optionalString(j, "imageSource", action.imageSource) || !optionalString(j, "fileFormat", action.fileFormat) ||
        !optionalString(j, "engine", action.engine) || !optionalString(j, "forkedFrom", action.forkedFrom))
        return std::nullopt;
    if (j.contains("usesContext") && !j["usesContext"].is_null()) {
        if (!j["usesContext"].is_boolean()) return std::nullopt;
        action.usesContext = j["usesContext"].get<bool>();
    }
    if (j.contains("minOutputRatio") && !j["minOutputRatio"].is_null()) {
        if (!j["minOutputRatio"].is_number()) return std::nullopt;
        action.minOutputRatio = j["minOutputRatio"].get<double>();
    }
    if (action.format != QStringLiteral("quillory-action") || action.version > 1) return std::nullopt;
    if (TextUtil::trimmedSpacesAndTabs(action.name).isEmpty()) return std::nullopt;
    if (TextUtil::trimmedWhitespaceAndNewlines(action.prompt).isEmpty()) return std::nullopt;
    return action;
}

std::optional<SharedAction> ActionShare::parse(const QString& text) {
    if (text.toUtf8().size() > kMaxBytes) return std::nullopt;
    QString compact = text;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    if (!compact.startsWith(kTextPrefix)) return std::nullopt;
    return fromPayload(compact.mid(kTextPrefix.size()));
}

std::optional<SharedAction> ActionShare::parse(const QUrl& url) {
    if (url.scheme() != QStringLiteral("quillory")) return std::nullopt;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("d"))) return std::nullopt;
    return fromPayload(query.queryItemValue(QStringLiteral("d"), QUrl::FullyDecoded));
}
