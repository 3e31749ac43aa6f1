#include "Actions/RetrySplit.h"

#include "Base/TextUtil.h"

#include <QStringList>

#include <functional>
#include <utility>

namespace RetrySplit {

std::optional<Split> nearMiddle(const QString& text) {
    const QStringList chars = TextUtil::characters(text);
    const qsizetype n = chars.size();
    if (n < 80) return std::nullopt;
    const qsizetype m = n / 2;
    const qsizetype r = n / 4;
    const auto eligible = [n](qsizetype p) { return p > 0 && p < n - 1; };
    std::optional<std::pair<qsizetype, QString>> hit;
    const auto walk = [&](const std::function<std::optional<QString>(const QString&)>& test) {
        for (qsizetype k = 0; k <= r && !hit; ++k) {
            for (qsizetype p : {m - k, m + k}) {
                if (!eligible(p)) continue;
                if (auto sep = test(chars[p])) {
                    hit = std::make_pair(p, *sep);
                    return;
                }
            }
        }
    };
    walk([](const QString& c) -> std::optional<QString> {
        if (c == QLatin1String("\n")) return QStringLiteral("\n");
        if (c == QLatin1String(".") || c == QLatin1String("!") || c == QLatin1String("?")) return QStringLiteral(" ");
        return std::nullopt;
    });
    if (!hit)
        walk([](const QString& c) -> std::optional<QString> {
            const uint code = c.isEmpty() ? 0 : c.toUcs4().value(0);
            if (c.size() >= 1 && (TextUtil::isWhitespaceOrNewline(char32_t(code)) || c == QLatin1String("\r\n")))
                return QStringLiteral(" ");
            return std::nullopt;
        });
    if (!hit) return std::nullopt;
    const qsizetype p = hit->first;
    const QString first = TextUtil::trimmedWhitespaceAndNewlines(chars.mid(0, p + 1).join(QString()));
    const QString second = TextUtil::trimmedWhitespaceAndNewlines(chars.mid(p + 1).join(QString()));
    if (first.isEmpty() || second.isEmpty()) return std::nullopt;
    return Split{first, second, hit->second};
}

}  // namespace RetrySplit
