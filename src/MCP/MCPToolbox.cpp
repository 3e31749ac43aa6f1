// The toolbox's dispatch and its four read-only tools over the history and the clipboard.

#include "Base/Required.h"
#include "MCP/MCPToolbox.h"

#include "Actions/CustomActionStore.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/PasteboardInspector.h"
#include "Base/Clock.h"
#include "Platform/Pasteboard.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace {

using nlohmann::json;

constexpr qint64 kDefaultLimit = 20;

std::string utf8(const QString& text) { return text.toStdString(); }

json imageBlock(const QByteArray& png) {
    return {{"type", "image"}, {"data", png.toBase64().toStdString()}, {"mimeType", "image/png"}};
}

json textBlock(const json& value) { return {{"type", "text"}, {"text", utf8(MCPTools::jsonString(value))}}; }

// A stored image name names a file inside "clips" and nothing else.
bool isBareFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1String("..")) &&
           !name.contains(QChar(u'\0'));
}

}  // namespace

MCPToolbox::MCPToolbox(Environment env)
    : m_env(std::move(env)), m_builder(required(m_env.scripts, "script runner"), m_env.complete) {
    required(m_env.history, "history");
    required(m_env.actions, "custom action store");
    required(m_env.catalogue, "action catalogue");
    required(m_env.pasteboard, "pasteboard");
    required(m_env.workspace, "workspace");
    required(m_env.clock, "clock");
}

MCPToolbox::~MCPToolbox() { *m_alive = false; }

ClipboardHistoryStore& MCPToolbox::history() const { return *m_env.history; }
CustomActionStore& MCPToolbox::actions() const { return *m_env.actions; }
Pasteboard& MCPToolbox::pasteboard() const { return *m_env.pasteboard; }
Clock& MCPToolbox::clock() const { return *m_env.clock; }

QCoro::Task<json> MCPToolbox::run(int toolIndex, json arguments) {
    switch (toolIndex) {
    case 0: co_return listHistory(arguments);
    case 1: co_return getItem(arguments);
    case 2: co_return searchHistory(arguments);
    case 3:
        if (const auto problem = co_await clipboardProblem()) co_return MCPTools::errorResult(*problem);
        co_return currentClipboard();
    case 4: co_return co_await runAction(std::move(arguments));
    case 5: co_return pushToClipboard(arguments);
    case 6: co_return listCustomActions();
    case 7: co_return co_await createCustomAction(std::move(arguments));
    case 8: co_return co_await updateCustomAction(std::move(arguments));
    case 9: co_return deleteCustomAction(arguments);
    default: break;
    }
    co_return MCPTools::errorResult(QStringLiteral("Unknown tool: ") + MCPTools::names().value(toolIndex));
}

std::optional<QUuid> MCPToolbox::uuidArgument(const json& arguments, const char* key) {
    const auto text = MCPTools::stringArgument(arguments, key);
    if (!text || text->size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull()) return std::nullopt;
    return id;
}

json MCPToolbox::listAnswer(const QList<ClipItem>& clips, qint64 limit) const {
    json items = json::array();
    for (const ClipItem& clip : clips) {
        if (qint64(items.size()) >= limit) break;
        items.push_back(MCPTools::summary(clip));
    }
    const qint64 count = qint64(items.size());
    return MCPTools::jsonResult({{"count", count}, {"items", std::move(items)}});
}

json MCPToolbox::listHistory(const json& arguments) {
    const qint64 limit = MCPTools::integerArgument(arguments, "limit").value_or(kDefaultLimit);
    const auto query = MCPTools::stringArgument(arguments, "query");
    std::optional<bool> wantImages;
    if (const auto type = MCPTools::stringArgument(arguments, "type")) {
        if (*type == QLatin1String("text"))
            wantImages = false;
        else if (*type == QLatin1String("image"))
            wantImages = true;
        else
            return MCPTools::errorResult(QStringLiteral("Invalid type \"%1\" — use \"text\" or \"image\"").arg(*type));
    }
    QList<ClipItem> clips = query ? history().search(*query) : history().items();
    if (wantImages)
        clips.removeIf([&](const ClipItem& clip) { return clip.content.isImage() != *wantImages; });
    return listAnswer(clips, limit);
}

json MCPToolbox::getItem(const json& arguments) {
    const auto id = uuidArgument(arguments, "id");
    const ClipItem* found = nullptr;
    if (id)
        for (const ClipItem& clip : history().items())
            if (clip.id == *id) found = &clip;
    if (!found) return MCPTools::errorResult(QStringLiteral("No clipboard item with that id."));
    json summary = MCPTools::summary(*found);
    if (const auto* text = found->content.asText()) {
        summary["content"] = utf8(text->plain);
        return MCPTools::jsonResult(summary);
    }
    // An image travels as itself; without its file there is nothing to show, which is no success.
    const QString name = found->content.asImage()->filename;
    QByteArray png;
    if (isBareFileName(name)) {
        QFile file(QDir(history().baseURL()).filePath(QStringLiteral("clips/") + name));
        if (file.open(QIODevice::ReadOnly)) png = file.readAll();
    }
    if (png.isEmpty()) return MCPTools::errorResult(QStringLiteral("That clip's image file can't be read."));
    return {{"content", json::array({textBlock(summary), imageBlock(png)})}};
}

json MCPToolbox::searchHistory(const json& arguments) {
    const auto query = MCPTools::stringArgument(arguments, "query");
    if (!query || query->isEmpty()) return MCPTools::errorResult(QStringLiteral("Missing required argument: query"));
    const qint64 limit = MCPTools::integerArgument(arguments, "limit").value_or(kDefaultLimit);
    return listAnswer(history().search(*query), limit);
}

QCoro::Task<std::optional<QString>> MCPToolbox::clipboardProblem() {
    const std::shared_ptr<bool> alive = m_alive;
    constexpr double kStep = 0.05;
    for (double waited = 0; waited < kClipboardDeadlineSeconds; waited += kStep) {
        if (pasteboard().readState() != Pasteboard::ReadState::reading) break;
        co_await clock().sleep(kStep);
        if (!*alive) co_return std::nullopt;
    }
    if (pasteboard().readState() == Pasteboard::ReadState::ready) co_return std::nullopt;
    co_return QStringLiteral(
        "The program that owns the clipboard does not answer, so Quillory can't read what it holds. Copy again, "
        "or pass clip_id where the tool takes one.");
}

json MCPToolbox::currentClipboard() {
    Pasteboard& board = pasteboard();
    const auto textAnswer = [](const CopyEvent& event) {
        // The read names the app in front at the moment of the call.
        const json source = event.sourceApp ? json(utf8(*event.sourceApp)) : json(nullptr);
        return MCPTools::jsonResult({{"type", "text"}, {"content", utf8(event.text)}, {"sourceApp", source}});
    };
    if (!PasteboardInspector::imageOutranksText(board))
        if (const auto event = PasteboardInspector::currentTextEvent(board, workspace(), clock())) return textAnswer(*event);
    if (const auto image = PasteboardInspector::currentImageEvent(board, workspace(), clock())) {
        const QImage bitmap = QImage::fromData(image->pngData);
        const QString dimensions = bitmap.isNull() ? QStringLiteral("unknown")
                                                   : QStringLiteral("%1x%2").arg(bitmap.width()).arg(bitmap.height());
        return {{"content", json::array({textBlock({{"type", "image"}, {"dimensions", utf8(dimensions)}}),
                                         imageBlock(image->pngData)})}};
    }
    if (const auto event = PasteboardInspector::currentTextEvent(board, workspace(), clock())) return textAnswer(*event);
    return MCPTools::jsonResult({{"type", "empty"}, {"content", nullptr}});
}
