#include "Clipboard/LinkPreview.h"

#include "Base/JsonUtil.h"

namespace {

using json = nlohmann::json;

// A key that is present must have the right type; null counts as absent.
bool optionalString(const json& o, const char* key, std::optional<QString>& out) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = JsonUtil::qstr(it->get<std::string>());
    return true;
}

}  // namespace

QByteArray LinkPreview::toJson() const {
    json o = json::object();
    o["urlString"] = JsonUtil::str(urlString);
    if (title) o["title"] = JsonUtil::str(*title);
    if (siteName) o["siteName"] = JsonUtil::str(*siteName);
    if (description) o["description"] = JsonUtil::str(*description);
    if (faviconFilename) o["faviconFilename"] = JsonUtil::str(*faviconFilename);
    o["fetchedAt"] = JsonUtil::toReferenceSeconds(fetchedAt);
    return JsonUtil::dump(o);
}

std::optional<LinkPreview> LinkPreview::fromJson(const QByteArray& bytes) {
    const json o = JsonUtil::parse(bytes);
    if (!o.is_object()) return std::nullopt;
    LinkPreview p;
    const auto url = o.find("urlString");
    if (url == o.end() || !url->is_string()) return std::nullopt;
    p.urlString = JsonUtil::qstr(url->get<std::string>());
    const auto fetched = o.find("fetchedAt");
    if (fetched == o.end() || !fetched->is_number() || !JsonUtil::isStorableDate(fetched->get<double>())) return std::nullopt;
    p.fetchedAt = JsonUtil::fromReferenceSeconds(fetched->get<double>());
    if (!optionalString(o, "title", p.title) || !optionalString(o, "siteName", p.siteName) ||
        !optionalString(o, "description", p.description) || !optionalString(o, "faviconFilename", p.faviconFilename))
        return std::nullopt;
    if (p.faviconFilename && !isBareFilename(*p.faviconFilename)) p.faviconFilename.reset();
    return p;
}

bool LinkPreview::isBareFilename(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}
