#include "Clipboard/LinkPreviewParser.h"

#include "Base/TextUtil.h"

#include <QList>

#include <array>
#include <utility>

namespace {

// Every pattern starts at a tag's "<", so the page is cut into tag windows first, each
// running from its tag to the next tag of interest, and the patterns run inside one window
// at a time. On ordinary pages that finds what searching the whole page finds; on a page of
// unterminated tags the work stays linear instead of rescanning to the end from every tag.
enum class TagKind { meta, link, title };

struct Window {
    TagKind kind;
    QString text;
};

// ICU's "\b" after the tag name: the next character is not a word character.
bool endsWord(const QString& page, qsizetype at) {
    if (at >= page.size()) return true;
    const QChar c = page.at(at);
    return !(c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark());
}

std::optional<TagKind> tagAt(const QString& page, qsizetype at) {
    static const std::array<std::pair<QLatin1String, TagKind>, 3> names{{
        {QLatin1String("meta"), TagKind::meta},
        {QLatin1String("link"), TagKind::link},
        {QLatin1String("title"), TagKind::title},
    }};
    for (const auto& [name, kind] : names) {
        const qsizetype end = at + 1 + name.size();
        if (end > page.size()) continue;
        if (QStringView(page).mid(at + 1, name.size()).compare(name, Qt::CaseInsensitive) != 0) continue;
        if (endsWord(page, end)) return kind;
    }
    return std::nullopt;
}

QList<Window> windows(const QString& page) {
    QList<Window> out;
    std::optional<std::pair<TagKind, qsizetype>> open;
    for (qsizetype at = page.indexOf(QLatin1Char('<')); at >= 0; at = page.indexOf(QLatin1Char('<'), at + 1)) {
        const auto kind = tagAt(page, at);
        if (!kind) continue;
        if (open) out.append({open->first, page.mid(open->second, at - open->second)});
        open = std::make_pair(*kind, at);
    }
    if (open) out.append({open->first, page.mid(open->second)});
    return out;
}

// One pattern's first capture in a window; nullopt when it does not match (or ran out of time).
std::optional<QString> capture(const QString& pattern, const QString& window) {
    static const TextUtil::RegexOptions options{true, true, 50};
    const QStringList groups = TextUtil::firstMatch(pattern, window, options);
    if (groups.size() < 2) return std::nullopt;
    return groups.at(1);
}

// Q: either quote; N: anything but a quote.
const QString kQ = QStringLiteral("[\"']");
const QString kN = QStringLiteral("[^\"']");

QString escaped(const QString& literal) { return QStringLiteral("\\Q") + literal + QStringLiteral("\\E"); }

std::optional<QString> firstCapture(const QList<Window>& all, TagKind kind, const QString& pattern,
                                    const QString& mustContain) {
    for (const Window& w : all) {
        if (w.kind != kind) continue;
        // Cheap tests first: every pattern needs an "=" and its own literal words.
        if (!w.text.contains(QLatin1Char('=')) || !w.text.contains(mustContain, Qt::CaseInsensitive)) continue;
        if (auto found = capture(pattern, w.text)) return found;
    }
    return std::nullopt;
}

// The content of the first meta tag whose property or name is the key, or nothing.
std::optional<QString> metaContent(const QList<Window>& all, const QString& key) {
    const QString k = escaped(key);
    const QString nameFirst = QStringLiteral("<meta\\b[^>]*?(?:property|name)\\s*=\\s*") + kQ + k + kQ +
                              QStringLiteral("[^>]*?content\\s*=\\s*") + kQ + QLatin1Char('(') + kN +
                              QStringLiteral("*)") + kQ;
    if (auto found = firstCapture(all, TagKind::meta, nameFirst, key)) return found;
    const QString contentFirst = QStringLiteral("<meta\\b[^>]*?content\\s*=\\s*") + kQ + QLatin1Char('(') + kN +
                                 QStringLiteral("*)") + kQ + QStringLiteral("[^>]*?(?:property|name)\\s*=\\s*") +
                                 kQ + k + kQ;
    return firstCapture(all, TagKind::meta, contentFirst, key);
}

std::optional<QString> iconHref(const QList<Window>& all) {
    const QString relFirst = QStringLiteral("<link\\b[^>]*?rel\\s*=\\s*") + kQ + kN + QStringLiteral("*icon") + kN +
                             QStringLiteral("*") + kQ + QStringLiteral("[^>]*?href\\s*=\\s*") + kQ +
                             QLatin1Char('(') + kN + QStringLiteral("+)") + kQ;
    if (auto found = firstCapture(all, TagKind::link, relFirst, QStringLiteral("icon"))) return found;
    const QString hrefFirst = QStringLiteral("<link\\b[^>]*?href\\s*=\\s*") + kQ + QLatin1Char('(') + kN +
                              QStringLiteral("+)") + kQ + QStringLiteral("[^>]*?rel\\s*=\\s*") + kQ + kN +
                              QStringLiteral("*icon") + kN + QStringLiteral("*") + kQ;
    return firstCapture(all, TagKind::link, hrefFirst, QStringLiteral("icon"));
}

std::optional<QString> titleElement(const QList<Window>& all) {
    for (const Window& w : all) {
        if (w.kind != TagKind::title) continue;
        if (auto found = capture(QStringLiteral("<title\\b[^>]*>([^<]*)</title>"), w.text)) return found;
    }
    return std::nullopt;
}

}  // namespace

namespace LinkPreviewParser {

Parsed parse(const QString& page) {
    const QList<Window> all = windows(TextUtil::prefixCharacters(page, kSearchedCharacters));
    Parsed out;
    // An og:title tag decides the title even when its content is empty.
    const auto ogTitle = metaContent(all, QStringLiteral("og:title"));
    out.title = clean(ogTitle ? ogTitle : titleElement(all));
    out.siteName = clean(metaContent(all, QStringLiteral("og:site_name")));
    auto description = metaContent(all, QStringLiteral("og:description"));
    if (!description) description = metaContent(all, QStringLiteral("description"));
    out.description = clean(description);
    out.faviconHref = iconHref(all);
    return out;
}

std::optional<QString> clean(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString s = TextUtil::trimmedWhitespaceAndNewlines(TextUtil::replaceAll(QStringLiteral("\\s+"), *text, QStringLiteral(" ")));
    if (s.isEmpty()) return std::nullopt;
    static const std::array<std::pair<QLatin1String, QString>, 11> entities{{
        {QLatin1String("&amp;"), QStringLiteral("&")},
        {QLatin1String("&lt;"), QStringLiteral("<")},
        {QLatin1String("&gt;"), QStringLiteral(">")},
        {QLatin1String("&quot;"), QStringLiteral("\"")},
        {QLatin1String("&apos;"), QStringLiteral("'")},
        {QLatin1String("&#39;"), QStringLiteral("'")},
        {QLatin1String("&#x27;"), QStringLiteral("'")},
        {QLatin1String("&nbsp;"), QStringLiteral(" ")},
        {QLatin1String("&mdash;"), QString(QChar(0x2014))},
        {QLatin1String("&ndash;"), QString(QChar(0x2013))},
        {QLatin1String("&hellip;"), QString(QChar(0x2026))},
    }};
    for (const auto& [entity, character] : entities) s.replace(entity, character, Qt::CaseInsensitive);
    return s;
}

}  // namespace LinkPreviewParser
