#include "MCP/MCPTools.h"

#include "Clipboard/ClipItem.h"
#include "Base/JsonUtil.h"
#include "Base/TextUtil.h"

namespace {

// The catalogue as clients receive it from "tools/list".
constexpr const char* kCatalogue = R"json([
  {"name": "list_clipboard_history",
   "description": "List recent clipboard history items (most recent first), with a short preview of each. Use get_clipboard_item to read an item's full content.",
   "inputSchema": {"type": "object", "properties": {
     "limit": {"type": "integer", "description": "Max items to return (default 20)."},
     "query": {"type": "string", "description": "Optional case-insensitive substring filter."},
     "type": {"type": "string", "description": "Optional filter by clip type.", "enum": ["text", "image"]}}},
   "annotations": {"readOnlyHint": true}},
  {"name": "get_clipboard_item",
   "description": "Get the full content of one clipboard history item by id. Returns full text, or the image itself for image clips.",
   "inputSchema": {"type": "object", "properties": {
     "id": {"type": "string", "description": "The clip id from list_clipboard_history."}}, "required": ["id"]},
   "annotations": {"readOnlyHint": true}},
  {"name": "search_clipboard_history",
   "description": "Search clipboard history for items whose text contains the query (case-insensitive).",
   "inputSchema": {"type": "object", "properties": {
     "query": {"type": "string", "description": "Text to search for."},
     "limit": {"type": "integer", "description": "Max items to return (default 20)."}}, "required": ["query"]},
   "annotations": {"readOnlyHint": true}},
  {"name": "get_current_clipboard",
   "description": "Get what is on the clipboard right now (the current copy), as text or image.",
   "inputSchema": {"type": "object", "properties": {}},
   "annotations": {"readOnlyHint": true}},
  {"name": "run_action",
   "description": "Run a Quillory action on a clip and return the transformed result. Pass clip_id (from list_clipboard_history) to run on a history clip, or omit it to run on the current clipboard text. action_id is a built-in id — fix, organize, translate (requires language), clean-link, plain-text — or a custom action's id or name from list_custom_actions. Set push_to_clipboard true to also place the result on the user's clipboard. The action sees only the text you name here: actions the user gave their working context (recent clips, the app they're in, the last paste) run without it over MCP, so the result never carries clips you didn't ask for.",
   "inputSchema": {"type": "object", "properties": {
     "action_id": {"type": "string", "description": "Built-in id (fix, organize, translate, clean-link, plain-text) or a custom action's id/name from list_custom_actions."},
     "clip_id": {"type": "string", "description": "Optional clip id from list_clipboard_history. Omit to run on the current clipboard text."},
     "language": {"type": "string", "description": "Target language — required for translate (e.g. \"French\"), ignored by other actions."},
     "push_to_clipboard": {"type": "boolean", "description": "Also place the result on the user's clipboard (default false)."}},
     "required": ["action_id"]},
   "annotations": {"readOnlyHint": false, "destructiveHint": false}},
  {"name": "push_to_clipboard",
   "description": "Put text on the user's clipboard so they can paste it anywhere. Replaces what is currently on the clipboard (the previous copy stays in clipboard history), and the pushed text is recorded in history too.",
   "inputSchema": {"type": "object", "properties": {
     "text": {"type": "string", "description": "The text to place on the clipboard."}}, "required": ["text"]},
   "annotations": {"readOnlyHint": false, "destructiveHint": false}},
  {"name": "list_custom_actions",
   "description": "List the user's Quillory custom actions (name, plain-language instructions, and whether each runs as an AI prompt or a script).",
   "inputSchema": {"type": "object", "properties": {}},
   "annotations": {"readOnlyHint": true}},
  {"name": "create_custom_action",
   "description": "Create a new Quillory custom action from plain-language instructions. Quillory decides whether it runs as an AI prompt or a deterministic script.",
   "inputSchema": {"type": "object", "properties": {
     "name": {"type": "string", "description": "Short display name for the action."},
     "instructions": {"type": "string", "description": "Plain-language description of what the action should do to the copied text."},
     "destination": {"type": "string", "description": "Optional: where the result goes, e.g. \"notes\". Defaults to the clipboard."},
     "engine": {"type": "string", "description": "Optional: pin the action to one engine. Defaults to the global setting.", "enum": ["apple", "mlx", "ollama"]}},
     "required": ["name", "instructions"]},
   "annotations": {"readOnlyHint": false, "destructiveHint": false}},
  {"name": "update_custom_action",
   "description": "Update an existing custom action. Changing the instructions rebuilds the action; other fields are edited in place.",
   "inputSchema": {"type": "object", "properties": {
     "id": {"type": "string", "description": "The action id from list_custom_actions."},
     "name": {"type": "string"},
     "instructions": {"type": "string"},
     "destination": {"type": "string"},
     "engine": {"type": "string", "enum": ["apple", "mlx", "ollama"]}},
     "required": ["id"]},
   "annotations": {"readOnlyHint": false, "destructiveHint": false}},
  {"name": "delete_custom_action",
   "description": "Delete a custom action by id. This cannot be undone.",
   "inputSchema": {"type": "object", "properties": {
     "id": {"type": "string", "description": "The action id from list_custom_actions."}}, "required": ["id"]},
   "annotations": {"readOnlyHint": false, "destructiveHint": true}}
])json";

constexpr qsizetype kPreviewCharacters = 280;

}  // namespace

namespace MCPTools {

const nlohmann::json& definitions() {
    static const nlohmann::json catalogue = nlohmann::json::parse(kCatalogue);
    return catalogue;
}

const QStringList& names() {
    static const QStringList all = [] {
        QStringList list;
        for (const auto& tool : definitions()) list.append(QString::fromStdString(tool["name"].get<std::string>()));
        return list;
    }();
    return all;
}

int indexOf(const QString& name) { return int(names().indexOf(name)); }

QCoro::Task<nlohmann::json> call(QString name, nlohmann::json arguments, MCPToolHandlers* handlers) {
    if (!arguments.is_object()) arguments = nlohmann::json::object();
    const int index = indexOf(name);
    if (index < 0) co_return errorResult(QStringLiteral("Unknown tool: ") + name);
    if (!handlers) co_return errorResult(QStringLiteral("The tool %1 isn't available in this version of Quillory yet.").arg(name));
    co_return co_await handlers->run(index, std::move(arguments));
}

nlohmann::json errorResult(const QString& sentence) {
    return {{"content", nlohmann::json::array({{{"type", "text"}, {"text", sentence.toStdString()}}})}, {"isError", true}};
}

nlohmann::json jsonResult(const nlohmann::json& value) {
    return {{"content", nlohmann::json::array({{{"type", "text"}, {"text", jsonString(value).toStdString()}}})}};
}

QString jsonString(const nlohmann::json& value) {
    try {
        return QString::fromUtf8(value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const nlohmann::json::exception&) {
        return QStringLiteral("{}");
    }
}

QString isoTime(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")); }

nlohmann::json summary(const ClipItem& item) {
    nlohmann::json s = nlohmann::json::object();
    s["id"] = JsonUtil::uuidString(item.id).toStdString();
    s["type"] = item.content.isImage() ? "image" : "text";
    s["copiedAt"] = isoTime(item.lastCopied).toStdString();
    s["pinned"] = item.pinned;
    if (item.sourceApp) s["sourceApp"] = item.sourceApp->toStdString();
    if (item.label) s["label"] = item.label->toStdString();
    if (const auto* image = item.content.asImage()) {
        s["preview"] = QStringLiteral("[image %1×%2]")
                           .arg(qint64(image->pixelSize.width))
                           .arg(qint64(image->pixelSize.height))
                           .toStdString();
    } else if (const auto* text = item.content.asText()) {
        const qsizetype count = TextUtil::characterCount(text->plain);
        const QString preview =
            count <= kPreviewCharacters ? text->plain : TextUtil::prefixCharacters(text->plain, kPreviewCharacters) + u'…';
        s["preview"] = preview.toStdString();
        s["charCount"] = qint64(count);
        s["hasRichText"] = text->richFilename.has_value();
    }
    return s;
}

std::optional<QString> stringArgument(const nlohmann::json& arguments, const char* key) {
    if (!arguments.is_object()) return std::nullopt;
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> integerArgument(const nlohmann::json& arguments, const char* key) {
    if (!arguments.is_object()) return std::nullopt;
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return it->get<qint64>();
}

std::optional<bool> booleanArgument(const nlohmann::json& arguments, const char* key) {
    if (!arguments.is_object()) return std::nullopt;
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

}  // namespace MCPTools
