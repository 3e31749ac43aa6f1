#include "Clipboard/PasteboardInspector.h"

#include "Clipboard/ClipboardWriter.h"
#include "Base/TextUtil.h"
#include "Clipboard/CopyTrigger.h"
#include "Platform/Workspace.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>

namespace PasteboardInspector {

const QStringList richTextTypes = {PasteboardType::rtf, PasteboardType::rtfd, PasteboardType::html};
const QStringList urlTypes = {PasteboardType::url, PasteboardType::appleURL};
const QStringList imageTypes = {PasteboardType::png, PasteboardType::tiff, PasteboardType::jpeg, PasteboardType::heic};

namespace {

bool refused(const QStringList& types) {
    return types.contains(PasteboardType::concealed) || types.contains(PasteboardType::transient) ||
           types.contains(ClipboardWriter::generatedMarker);
}

// The link strings of the clipboard's link list; empty when any entry is no link.
QStringList urlStrings(Pasteboard& pasteboard) {
    auto bytes = pasteboard.data(PasteboardType::url);
    if (!bytes) return {};
    QStringList result;
    for (const QString& raw : QString::fromUtf8(*bytes).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QUrl url(line, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) return {};
        // As written: the parsed form would lower-case scheme and host.
        result.append(line);
    }
    return result;
}

std::optional<QByteArray> pngData(Pasteboard& pasteboard, const QStringList& types) {
    if (types.contains(PasteboardType::png)) {
        if (auto bytes = pasteboard.data(PasteboardType::png)) return bytes;
    }
    for (const QString& type : {PasteboardType::tiff, PasteboardType::jpeg, PasteboardType::heic}) {
        if (!types.contains(type)) continue;
        auto bytes = pasteboard.data(type);
        if (!bytes) continue;
        QImage image;
        if (!image.loadFromData(*bytes)) continue;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) continue;
        return png;
    }
    return std::nullopt;
}

struct Source {
    std::optional<QString> name;
    std::optional<QString> bundleID;
};

Source frontmostSource(Workspace& workspace) {
    Source source;
    if (auto app = workspace.frontmostApplication()) {
        if (!app->name.isEmpty()) source.name = app->name;
        source.bundleID = app->bundleID;
    }
    return source;
}

// One read of the text; its change count is taken before and after, and only a read that
// both agree on is an event.
std::optional<CopyEvent> readTextOnce(Pasteboard& pasteboard, Workspace& workspace, Clock& clock, bool& consistent) {
    const qint64 before = pasteboard.changeCount();
    const auto types = pasteboard.types();
    if (!types) {
        consistent = before == pasteboard.changeCount();
        return std::nullopt;
    }
    const auto plain = pasteboard.string(PasteboardType::string);
    const auto chosen = text(*types, plain, [&] { return urlStrings(pasteboard); });
    const qint64 after = pasteboard.changeCount();
    consistent = before == after;
    if (!chosen || !consistent) return std::nullopt;

    const Source source = frontmostSource(workspace);
    CopyEvent event;
    event.text = *chosen;
    event.changeCount = after;
    event.sourceApp = source.name;
    event.sourceBundleID = source.bundleID;
    event.timestamp = clock.now();
    // Counted only as far as the limit: a copy can be megabytes long.
    event.isTooLong = TextUtil::prefixCharacters(*chosen, CopyEvent::kTooLongCharacters).size() < chosen->size();
    event.hasRichText = std::any_of(richTextTypes.cbegin(), richTextTypes.cend(),
                                    [&](const QString& t) { return types->contains(t); });
    return event;
}

std::optional<ImageCopyEvent> readImageOnce(Pasteboard& pasteboard, Workspace& workspace, Clock& clock, bool& consistent) {
    const qint64 before = pasteboard.changeCount();
    const auto types = pasteboard.types();
    std::optional<QByteArray> png;
    if (types && !refused(*types) && !types->contains(PasteboardType::fileURL)) png = pngData(pasteboard, *types);
    const qint64 after = pasteboard.changeCount();
    consistent = before == after;
    if (!png || !consistent) return std::nullopt;
    ImageCopyEvent event{*png, after, clock.now(), frontmostSource(workspace).bundleID};
    return event;
}

}  // namespace

std::optional<QString> text(const QStringList& types, const std::optional<QString>& plainString,
                            const std::function<QStringList()>& readURLStrings) {
    if (refused(types)) return std::nullopt;
    if (plainString && !TextUtil::trimmedWhitespaceAndNewlinesView(*plainString).isEmpty()) return plainString;
    if (types.contains(PasteboardType::fileURL)) return std::nullopt;
    if (std::none_of(urlTypes.cbegin(), urlTypes.cend(), [&](const QString& t) { return types.contains(t); }))
        return std::nullopt;
    for (const QString& link : readURLStrings()) {
        if (TextUtil::trimmedWhitespaceAndNewlines(link).isEmpty()) continue;
        if (link.toLower().startsWith(QLatin1String("file:"))) continue;
        return link;
    }
    return std::nullopt;
}

std::optional<CopyEvent> currentTextEvent(Pasteboard& pasteboard, Workspace& workspace, Clock& clock) {
    bool consistent = true;
    auto event = readTextOnce(pasteboard, workspace, clock, consistent);
    if (!consistent) event = readTextOnce(pasteboard, workspace, clock, consistent);  // another copy landed: once more
    return consistent ? event : std::nullopt;
}

std::optional<ImageCopyEvent> currentImageEvent(Pasteboard& pasteboard, Workspace& workspace, Clock& clock) {
    bool consistent = true;
    auto event = readImageOnce(pasteboard, workspace, clock, consistent);
    if (!consistent) event = readImageOnce(pasteboard, workspace, clock, consistent);
    return consistent ? event : std::nullopt;
}

bool imageOutranksText(Pasteboard& pasteboard) {
    const auto types = pasteboard.types();
    if (!types) return false;
    if (types->contains(PasteboardType::fileURL)) return false;
    if (std::none_of(imageTypes.cbegin(), imageTypes.cend(), [&](const QString& t) { return types->contains(t); }))
        return false;
    const auto plain = pasteboard.string(PasteboardType::string);
    if (!plain) return true;
    return isAncillaryImageText(*plain);
}

bool isAncillaryImageText(const QString& text) {
    // Nothing but object marks and white space; else at most one link, so at most a link's length.
    const auto isFiller = [](char32_t c) { return c == 0xFFFC || TextUtil::isWhitespaceOrNewline(c); };
    qsizetype start = 0, end = text.size();
    while (start < end && isFiller(text[start].unicode())) ++start;
    while (end > start && isFiller(text[end - 1].unicode())) --end;
    if (start == end) return true;
    if (end - start > CopyTrigger::kLongestLink) return false;
    QString stripped = text.mid(start, end - start);
    stripped.remove(QChar(0xFFFC));
    stripped = TextUtil::trimmedWhitespaceAndNewlines(stripped);
    if (stripped.isEmpty()) return true;
    const auto ucs4 = stripped.toUcs4();
    for (char32_t c : ucs4)
        if (TextUtil::isWhitespaceOrNewline(c)) return false;
    const QUrl url(stripped, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    static const QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                        QStringLiteral("data"), QStringLiteral("blob")};
    return schemes.contains(url.scheme().toLower());
}

}  // namespace PasteboardInspector
