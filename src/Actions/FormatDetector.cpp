#include "Actions/FormatDetector.h"

#include "Base/TextUtil.h"

#include <nlohmann/json.hpp>

namespace FormatDetector {

QStringList lines(const QString& text) {
    QStringList pieces;
    QString current;
    auto flush = [&] {
        if (!current.isEmpty()) pieces.append(TextUtil::trimmedSpacesAndTabs(current));
        current.clear();
    };
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029)
            flush();  // a CR LF pair leaves an empty piece between, which is dropped
        else
            current.append(c);
    }
    flush();
    return pieces;
}

bool looksLikeMarkdown(const QString& text) {
    static const char* const starts[] = {"# ", "## ", "### ", "- ", "* ", "+ ", "```", "> "};
    for (const QString& line : lines(text)) {
        for (const char* s : starts)
            if (line.startsWith(QLatin1String(s))) return true;
        if (TextUtil::contains(QStringLiteral("^\\d+\\. "), line)) return true;
    }
    if (TextUtil::contains(QStringLiteral("\\*\\*[^*\\n]+\\*\\*"), text)) return true;
    return TextUtil::contains(QStringLiteral("\\[[^\\]\\n]+\\]\\([^)\\n]+\\)"), text);
}

bool looksLikeCSV(const QString& text) {
    QStringList kept;
    for (const QString& line : lines(text))
        if (!line.isEmpty()) kept.append(line);
    if (kept.size() < 2) return false;
    const qsizetype first = kept.first().count(QLatin1Char(','));
    if (first < 1) return false;
    for (qsizetype i = 1; i < std::min<qsizetype>(kept.size(), 10); ++i)
        if (kept[i].count(QLatin1Char(',')) != first) return false;
    return true;
}

QString detect(const QString& text) {
    const QString t = TextUtil::trimmedWhitespaceAndNewlines(text);
    if (t.isEmpty()) return QStringLiteral("txt");
    if ((t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}'))) ||
        (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))) {
        const QByteArray bytes = t.toUtf8();
        const auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!doc.is_discarded() && (doc.is_object() || doc.is_array())) return QStringLiteral("json");
    }
    const QString lower = t.toLower();
    if (lower.startsWith(QLatin1String("<!doctype html")) || lower.startsWith(QLatin1String("<html")))
        return QStringLiteral("html");
    if (looksLikeMarkdown(t)) return QStringLiteral("md");
    if (looksLikeCSV(t)) return QStringLiteral("csv");
    return QStringLiteral("txt");
}

}  // namespace FormatDetector
