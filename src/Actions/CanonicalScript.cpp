#include "Actions/CanonicalScript.h"

#include "Base/TextUtil.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace CanonicalScript {

namespace {

bool has(const QString& pattern, const QString& text) { return TextUtil::contains(pattern, text, true); }

const std::vector<std::pair<QString, QString>>& searchSites() {
    static const std::vector<std::pair<QString, QString>> table{
        {QStringLiteral("\\bgoogle\\b"), QStringLiteral("https://www.google.com/search?q=")},
        {QStringLiteral("\\byou ?tube\\b"), QStringLiteral("https://www.youtube.com/results?search_query=")},
        {QStringLiteral("\\bduck ?duck ?go\\b"), QStringLiteral("https://duckduckgo.com/?q=")},
        {QStringLiteral("\\bbing\\b"), QStringLiteral("https://www.bing.com/search?q=")},
        {QStringLiteral("\\bwikipedia\\b"), QStringLiteral("https://en.wikipedia.org/wiki/Special:Search?search=")},
        {QStringLiteral("\\bamazon\\b"), QStringLiteral("https://www.amazon.com/s?k=")},
        {QStringLiteral("\\bgithub\\b"), QStringLiteral("https://github.com/search?q=")},
    };
    return table;
}

std::optional<QString> searchURLPrefix(const QString& instructions) {
    for (const auto& [pattern, prefix] : searchSites())
        if (has(pattern, instructions)) return prefix;
    if (has(QStringLiteral("\\b(web|online|internet)\\b"), instructions)) return searchSites().front().second;
    return std::nullopt;
}

QString lines(const QStringList& list) { return list.join(QLatin1Char('\n')); }

QString jsonScript() {
    return lines({QStringLiteral("function transform(input) {"),
                  QStringLiteral("  try { return JSON.stringify(JSON.parse(input), null, 2); } catch (e) { return ''; }"),
                  QStringLiteral("}")});
}

QString timestampScript() {
    return lines({QStringLiteral("function transform(input) {"), QStringLiteral("  const t = input.trim();"),
                  QStringLiteral("  if (!/^\\d{9,14}$/.test(t)) return '';"), QStringLiteral("  const n = Number(t);"),
                  QStringLiteral("  const date = new Date(t.length >= 12 ? n : n * 1000);"),
                  QStringLiteral("  return isNaN(date.getTime()) ? '' : date.toLocaleString();"), QStringLiteral("}")});
}

QString emailScript() {
    return lines({QStringLiteral("function transform(input) {"),
                  QStringLiteral("  const found = input.match(/[\\w.+-]+@[\\w-]+\\.[\\w.-]+/g);"),
                  QStringLiteral("  return found ? [...new Set(found)].join('\\n') : '';"), QStringLiteral("}")});
}

QString linkScript() {
    return lines({QStringLiteral("function transform(input) {"),
                  QStringLiteral("  const found = input.match(/https?:\\/\\/[^\\s\"'<>]+/g);"),
                  QStringLiteral("  return found ? [...new Set(found)].join('\\n') : '';"), QStringLiteral("}")});
}

QString trackingScript() {
    return lines({
        QStringLiteral("function transform(input) {"),
        QStringLiteral("  const t = input.trim();"),
        QStringLiteral("  if (/^1Z[0-9A-Z]{16}$/i.test(t)) return 'https://www.ups.com/track?tracknum=' + t;"),
        QStringLiteral("  if (/^\\d{12}$/.test(t) || /^\\d{15}$/.test(t)) return "
                       "'https://www.fedex.com/fedextrack/?trknbr=' + t;"),
        QStringLiteral("  if (/^9[2-5]\\d{18,20}$/.test(t)) return "
                       "'https://tools.usps.com/go/TrackConfirmAction?tLabels=' + t;"),
        QStringLiteral("  if (/^[A-Z]{2}\\d{9}[A-Z]{2}$/.test(t)) return "
                       "'https://tools.usps.com/go/TrackConfirmAction?tLabels=' + t;"),
        QStringLiteral("  if (/^[0-9A-Z]{8,30}$/i.test(t)) return 'https://parcelsapp.com/en/' + t;"),
        QStringLiteral("  return '';"),
        QStringLiteral("}"),
    });
}

}  // namespace

std::optional<QString> script(const QString& instructions) {
    const QString& s = instructions;
    if (has(QStringLiteral("\\b(search|look up|google|find)\\b"), s)) {
        if (auto prefix = searchURLPrefix(s))
            return QStringLiteral("function transform(input) { return \"") + *prefix
                + QStringLiteral("\" + encodeURIComponent(input.trim()); }");
    }
    if (has(QStringLiteral("\\b(maps?|directions?)\\b"), s))
        return QStringLiteral("function transform(input) { return input.trim().replace(/\\s+/g, \" \"); }");
    if (has(QStringLiteral("\\b(track(ing)?|package|shipment|parcel)\\b"), s)) return trackingScript();
    if (has(QStringLiteral("\\bjson\\b"), s) && has(QStringLiteral("\\b(format|pretty|indent)\\b"), s))
        return jsonScript();
    if (has(QStringLiteral("\\b(timestamp|epoch|unix)\\b"), s)) return timestampScript();
    if (has(QStringLiteral("\\bextract\\b"), s) && has(QStringLiteral("\\b(emails?|email addresses)\\b"), s))
        return emailScript();
    if (has(QStringLiteral("\\bextract\\b"), s) && has(QStringLiteral("\\b(urls?|links?)\\b"), s)) return linkScript();
    if (has(QStringLiteral("\\b(upper ?case|all caps)\\b"), s))
        return QStringLiteral("function transform(input) { return input.toUpperCase(); }");
    if (has(QStringLiteral("\\blower ?case\\b"), s))
        return QStringLiteral("function transform(input) { return input.toLowerCase(); }");
    if (has(QStringLiteral("\\btitle ?case\\b"), s))
        return QStringLiteral(
            "function transform(input) { return input.toLowerCase().replace(/\\b\\w/g, function (c) { return "
            "c.toUpperCase(); }); }");
    if (has(QStringLiteral("\\b(play|send|paste|put|copy|open|hand|load)\\b"), s)
        && !has(QStringLiteral("\\b(translate|rewrite|fix|summar\\w*|convert|format|organi[sz]e|extract|replace|"
                               "upper\\w*|lower\\w*|clean|shorten|expand|reverse|sort|count|encode|decode|trim|"
                               "bullet)\\b"),
                s))
        return QStringLiteral("function transform(input) { return input.trim(); }");
    return std::nullopt;
}

}  // namespace CanonicalScript
