#include "Clipboard/ClipItem.h"

#include "Clipboard/CopyTrigger.h"
#include "Clipboard/HistoryFileReader.h"
#include "Base/JsonUtil.h"
#include "Base/TextUtil.h"
#include "Platform/Workspace.h"

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

struct DecodeError {
    QString reason;
};

[[noreturn]] void fail(const QString& reason) { throw DecodeError{reason}; }

const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

QString requiredString(const json& o, const char* key) {
    const json* v = member(o, key);
    if (!v) fail(QStringLiteral("missing \"%1\"").arg(QLatin1String(key)));
    if (!v->is_string()) fail(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return QString::fromStdString(v->get_ref<const std::string&>());
}

std::optional<QString> optionalString(const json& o, const char* key) {
    const json* v = member(o, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return QString::fromStdString(v->get_ref<const std::string&>());
}

double requiredNumber(const json& o, const char* key) {
    const json* v = member(o, key);
    if (!v) fail(QStringLiteral("missing \"%1\"").arg(QLatin1String(key)));
    if (!v->is_number()) fail(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    return v->get<double>();
}

QDateTime requiredDate(const json& o, const char* key) {
    const double seconds = requiredNumber(o, key);
    if (!JsonUtil::isStorableDate(seconds)) fail(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    return JsonUtil::fromReferenceSeconds(seconds);
}

const json& requiredObject(const json& o, const char* key) {
    const json* v = member(o, key);
    if (!v) fail(QStringLiteral("missing \"%1\"").arg(QLatin1String(key)));
    if (!v->is_object()) fail(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
    return *v;
}

ClipItem decodeItem(const json& o) {
    if (!o.is_object()) fail(QStringLiteral("a record is not an object"));
    ClipItem item;
    const auto id = JsonUtil::parseUuid(requiredString(o, "id"));
    if (!id) fail(QStringLiteral("\"id\" is not a UUID"));
    item.id = *id;

    const json& content = requiredObject(o, "content");
    const json* text = member(content, "text");
    const json* image = member(content, "image");
    if (bool(text) == bool(image)) fail(QStringLiteral("content must hold exactly one of \"text\" and \"image\""));
    if (text) {
        if (!text->is_object()) fail(QStringLiteral("\"text\" is not an object"));
        item.content = ClipItem::Content::text(requiredString(*text, "plain"), optionalString(*text, "richFilename"));
    } else {
        if (!image->is_object()) fail(QStringLiteral("\"image\" is not an object"));
        const QString filename = requiredString(*image, "filename");
        const json* size = member(*image, "pixelSize");
        if (!size) fail(QStringLiteral("missing \"pixelSize\""));
        if (!size->is_array() || size->size() != 2 || !(*size)[0].is_number() || !(*size)[1].is_number())
            fail(QStringLiteral("\"pixelSize\" is not two numbers"));
        item.content = ClipItem::Content::image(filename, {(*size)[0].get<double>(), (*size)[1].get<double>()});
    }

    item.sourceApp = optionalString(o, "sourceApp");
    item.sourceBundleID = optionalString(o, "sourceBundleID");
    item.firstCopied = requiredDate(o, "firstCopied");
    item.lastCopied = requiredDate(o, "lastCopied");
    const json* pinned = member(o, "pinned");
    if (!pinned) fail(QStringLiteral("missing \"pinned\""));
    if (!pinned->is_boolean()) fail(QStringLiteral("\"pinned\" is not a Boolean"));
    item.pinned = pinned->get<bool>();
    item.label = optionalString(o, "label");
    item.shortcut = optionalString(o, "shortcut");
    item.contentHash = requiredString(o, "contentHash");
    if (const auto kind = optionalString(o, "kind")) item.kind = ClipKind::fromRawValue(*kind).value_or(ClipKind::plainText);
    item.ocrText = optionalString(o, "ocrText");
    return item;
}

}  // namespace

std::optional<QUrl> ClipItem::linkURL() const {
    const Content::Text* text = content.asText();
    if (!text) return std::nullopt;
    // Rows ask on every repaint: the UTF-16 length settles most texts without converting them
    // (a unit is one to three UTF-8 bytes; a surrogate pair is four for two units).
    constexpr qsizetype kLimit = 8192;
    const qsizetype units = text->plain.size();
    if (units > kLimit) return std::nullopt;
    if (units * 3 > kLimit && text->plain.toUtf8().size() > kLimit) return std::nullopt;
    if (!CopyTrigger::isSingleLink(text->plain)) return std::nullopt;
    return QUrl(TextUtil::trimmedWhitespaceAndNewlines(text->plain), QUrl::StrictMode);
}

std::optional<QString> ClipItem::generatedByLabel() const {
    if (content.isImage()) return std::nullopt;
    if (!sourceBundleID || *sourceBundleID != ownBundleID()) return std::nullopt;
    if (!sourceApp || sourceApp->isEmpty()) return std::nullopt;
    if (const auto own = ownAppName(); own && *sourceApp == *own) return std::nullopt;
    return sourceApp;
}

std::optional<QString> ClipItem::ownAppName() {
    // The name the desktop file gives the program; fixed for the life of the process.
    static const std::optional<QString> name = QStringLiteral("Quillory");
    return name;
}

QString ClipItem::ownBundleID() { return QString::fromLatin1(Workspace::kOwnBundleID); }

nlohmann::ordered_json ClipItem::toJson() const {
    ojson o;
    o["id"] = JsonUtil::uuidString(id).toStdString();
    ojson c;
    if (const auto* text = content.asText()) {
        ojson t;
        t["plain"] = text->plain.toStdString();
        if (text->richFilename) t["richFilename"] = text->richFilename->toStdString();
        c["text"] = std::move(t);
    } else if (const auto* image = content.asImage()) {
        ojson i;
        i["filename"] = image->filename.toStdString();
        i["pixelSize"] = ojson::array({image->pixelSize.width, image->pixelSize.height});
        c["image"] = std::move(i);
    }
    o["content"] = std::move(c);
    if (sourceApp) o["sourceApp"] = sourceApp->toStdString();
    if (sourceBundleID) o["sourceBundleID"] = sourceBundleID->toStdString();
    o["firstCopied"] = JsonUtil::toReferenceSeconds(firstCopied);
    o["lastCopied"] = JsonUtil::toReferenceSeconds(lastCopied);
    o["pinned"] = pinned;
    if (label) o["label"] = label->toStdString();
    if (shortcut) o["shortcut"] = shortcut->toStdString();
    o["contentHash"] = contentHash.toStdString();
    if (kind) o["kind"] = kind->rawValue().toStdString();
    if (ocrText) o["ocrText"] = ocrText->toStdString();
    return o;
}

std::optional<ClipItem> ClipItem::fromJson(const nlohmann::json& object, QString* error) {
    try {
        return decodeItem(object);
    } catch (const DecodeError& e) {
        if (error) *error = e.reason;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

QByteArray ClipItem::encodeRecord() const {
    return QByteArray::fromStdString(toJson().dump(-1, ' ', false, ojson::error_handler_t::replace));
}

QByteArray ClipItem::encodeList(const QList<ClipItem>& items) {
    ojson array = ojson::array();
    array.get_ref<ojson::array_t&>().reserve(size_t(items.size()));
    for (const auto& item : items) array.push_back(item.toJson());
    return QByteArray::fromStdString(array.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

std::optional<QList<ClipItem>> ClipItem::decodeList(const QByteArray& bytes, QString* error) {
    auto read = HistoryFileReader::read(bytes, error);
    if (!read) return std::nullopt;
    return std::move(read->items);
}
