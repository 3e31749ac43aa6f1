#include "Actions/ResultLink.h"

#include "Base/TextUtil.h"

namespace ResultLink {

std::optional<QUrl> singleURL(const QString& text) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text);
    const QString lower = trimmed.left(8).toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://"))) return std::nullopt;
    for (char32_t c : trimmed.toStdU32String())
        if (TextUtil::isWhitespaceOrNewline(c)) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

}  // namespace ResultLink
