#include "Actions/ActionShare.h"

#include "Actions/CustomAction.h"
#include "Base/TextUtil.h"

#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <stdexcept>

using nlohmann::json;

namespace {

const QString kWebhookPrefix = QStringLiteral("webhook:");

// An optional key: absent or null leaves the field absent; any other type refuses the action.
bool optionalString(const json& j, const char* key, std::optional<QString>& out) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

json toJson(const SharedAction& a) {
    json j = json::object();  // keys come out sorted
    j["format"] = a.format.toStdString();
    j["version"] = a.version;
    j["name"] = a.name.toStdString();
    j["prompt"] = a.prompt.toStdString();
    const std::pair<const char*, const std::optional<QString>*> strings[] = {
        {"script", &a.script},         {"destination", &a.destination}, {"imageSource", &a.imageSource},
        {"fileFormat", &a.fileFormat}, {"engine", &a.engine},           {"forkedFrom", &a.forkedFrom}};
    for (const auto& [key, value] : strings)
        if (*value) j[key] = (*value)->toStdString();
    if (a.usesContext) j["usesContext"] = *a.usesContext;
    if (a.minOutputRatio) j["minOutputRatio"] = *a.minOutputRatio;
    return j;
}

// Base64url with or without its "=" padding, back to bytes.
std::optional<QByteArray> restoredBase64(QString payload) {
    if (payload.isEmpty()) return std::nullopt;
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0) payload += QLatin1Char('=');
    for (const QChar c : payload)
        if (c.unicode() > 0x7F) return std::nullopt;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::optional<SharedAction> fromPayload(const QString& payload) {
    const auto bytes = restoredBase64(payload);
    if (!bytes) return std::nullopt;
    return ActionShare::decode(*bytes);
}

bool hasPrefix(const std::optional<QString>& destination, const char* prefix) {
    return destination && destination->startsWith(QLatin1String(prefix));
}

}  // namespace

SharedAction SharedAction::from(const CustomAction& c) {
    SharedAction a;
    a.name = c.name;
    a.prompt = c.prompt;
    a.script = c.script;
    a.destination = c.destination;
    a.imageSource = c.imageSource;
    a.fileFormat = c.fileFormat;
    a.engine = c.engine;
    a.usesContext = c.usesContext;
    a.minOutputRatio = c.minOutputRatio;
    a.forkedFrom = c.forkedFrom;
    return a;
}

std::optional<QByteArray> ActionShare::encoded(const SharedAction& action) {
    try {
        return QByteArray::fromStdString(toJson(action).dump());
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> ActionShare::payload(const SharedAction& action) {
    const auto json = encoded(action);
    if (!json) return std::nullopt;
    return QString::fromLatin1(json->toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray ActionShare::fileData(const SharedAction& action) {
    try {
        return QByteArray::fromStdString(toJson(action).dump(2)) + '\n';
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("the action cannot be written as a file: ") + e.what());
    }
}

std::optional<SharedAction> ActionShare::decode(const QByteArray& bytes) {
    const json j = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto isString = [&](const char* key) { return j.contains(key) && j[key].is_string(); };
    if (!isString("format") || !isString("name") || !isString("prompt")) return std::nullopt;
    // A JSON integer: 1.5 (or 1.0) is not a version.
    if (!j.contains("version") || !j["version"].is_number_integer()) return std::nullopt;
    SharedAction action;
    action.format = QString::fromStdString(j["format"].get<std::string>());
    action.version = j["version"].is_number_unsigned() && j["version"].get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                         ? INT64_MAX
                         : j["version"].get<qint64>();
    action.name = QString::fromStdString(j["name"].get<std::string>());
    action.prompt = QString::fromStdString(j["prompt"].get<std::string>());
    if (!optionalString(j, "script", action.script) || !optionalString(j, "destination", action.destination) ||
        !optionalString(j, "imageSource", action.imageSource) || !optionalString(j, "fileFormat", action.fileFormat) ||
        !optionalString(j, "engine", action.engine) || !optionalString(j, "forkedFrom", action.forkedFrom))
        return std::nullopt;
    if (const auto it = j.find("usesContext"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        action.usesContext = it->get<bool>();
    }
    if (const auto it = j.find("minOutputRatio"); it != j.end() && !it->is_null()) {
        if (!it->is_number()) return std::nullopt;
        action.minOutputRatio = it->get<double>();
    }
    if (action.format != QStringLiteral("quillory-action") || action.version > 1) return std::nullopt;
    if (TextUtil::trimmedSpacesAndTabs(action.name).isEmpty()) return std::nullopt;
    if (TextUtil::trimmedWhitespaceAndNewlines(action.prompt).isEmpty()) return std::nullopt;
    return action;
}

std::optional<SharedAction> ActionShare::parse(const QString& text) {
    // Measured before anything is removed: a huge text of mostly white space is no share text.
    // Every UTF-16 unit takes at least one byte in UTF-8, so a long text is refused unconverted.
    if (text.size() > kMaxBytes || text.toUtf8().size() > kMaxBytes) return std::nullopt;
    QString compact;
    compact.reserve(text.size());
    for (qsizetype k = 0; k < text.size(); ++k) {
        char32_t c = text[k].unicode();
        if (text[k].isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[k], text[k + 1]);
            if (!TextUtil::isWhitespaceOrNewline(c)) compact += text.mid(k, 2);
            ++k;
            continue;
        }
        if (!TextUtil::isWhitespaceOrNewline(c)) compact += text[k];
    }
    if (!compact.startsWith(kTextPrefix)) return std::nullopt;
    return fromPayload(compact.mid(kTextPrefix.size()));
}

std::optional<SharedAction> ActionShare::parse(const QUrl& url) {
    if (url.scheme() != QStringLiteral("quillory")) return std::nullopt;
    if (!url.hasQuery()) return std::nullopt;
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key != QStringLiteral("d")) continue;
        // The first "d" decides, even when it has no value.
        if (value.isEmpty() || value.toUtf8().size() > kMaxBytes) return std::nullopt;
        return fromPayload(value);
    }
    return std::nullopt;
}

std::optional<SharedAction> ActionShare::parseShareLink(const QString& text, const QString& website) {
    if (text.size() > kMaxBytes || text.toUtf8().size() > kMaxBytes) return std::nullopt;
    const QString link = TextUtil::trimmedWhitespaceAndNewlines(text);
    QString base = website;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString start = base + QStringLiteral("/a/#");
    // The address's scheme and host are caseless; the path and the payload are not.
    if (!link.startsWith(base, Qt::CaseInsensitive) || !link.mid(base.size()).startsWith(QStringLiteral("/a/#")))
        return std::nullopt;
    const QString payload = link.mid(start.size());
    for (const QChar c : payload)
        if (TextUtil::isWhitespaceOrNewline(c.unicode())) return std::nullopt;
    return fromPayload(payload);
}

ActionShare::Prepared ActionShare::forSharing(const CustomAction& action) {
    Prepared prepared{SharedAction::from(action), false};
    if (prepared.action.destination && prepared.action.destination->startsWith(kWebhookPrefix)) {
        prepared.action.destination.reset();
        prepared.leftOutWebhook = true;
    }
    return prepared;
}

std::optional<QString> ActionShare::shareLink(const SharedAction& action, const QString& website) {
    const auto p = payload(action);
    if (!p) return std::nullopt;
    QString base = website;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/a/#") + *p;
}

ActionShare::ReviewPoints ActionShare::reviewPoints(const SharedAction& action) {
    ReviewPoints points;
    if (action.destination && !action.destination->isEmpty()) points.destination = action.destination;
    points.postsToNetwork = hasPrefix(points.destination, "webhook:");
    points.writesFiles = hasPrefix(points.destination, "file:") || hasPrefix(points.destination, "file-append:");
    points.runsAppOrShortcut = hasPrefix(points.destination, "app:") || hasPrefix(points.destination, "shortcut:");
    points.usesContext = action.usesContext.value_or(false);
    points.hasScript = action.script.has_value();
    return points;
}

QStringList ActionShare::ReviewPoints::lines() const {
    QStringList out;
    if (destination) out << QStringLiteral("Sends its result to: %1").arg(*destination);
    if (postsToNetwork) out << QStringLiteral("Posts your text to a web address.");
    if (writesFiles) out << QStringLiteral("Writes files on this computer.");
    if (runsAppOrShortcut) out << QStringLiteral("Opens an app or runs a shortcut with your text.");
    if (usesContext) out << QStringLiteral("Reads your working context: the app in front, your recent clips and your last paste.");
    if (hasScript) out << QStringLiteral("Runs a script on your text.");
    return out;
}
