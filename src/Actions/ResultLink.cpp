#include "Actions/ResultLink.h"

#include "Base/TextUtil.h"

#include <QRegularExpression>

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

// A model told to open "the link in the text" could otherwise be steered by the copied page to
// any address it names.
bool namedInText(const QUrl& url, const QString& text) {
    const auto comparable = [](const QUrl& u) {
        QUrl v = u.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
        if (v.path().isEmpty()) v.setPath(QStringLiteral("/"));
        return v.toString(QUrl::FullyEncoded);
    };
    const QString wanted = comparable(url);
    static const QRegularExpression links(QStringLiteral("https?://[^\\s\"'<>]+"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (auto it = links.globalMatch(text); it.hasNext();) {
        QString candidate = it.next().captured();
        // Sentence punctuation after a link is not part of it.
        while (!candidate.isEmpty() && QStringLiteral(".,;:!?)]}").contains(candidate.back())) candidate.chop(1);
        const auto found = ResultLink::singleURL(candidate);
        if (found && comparable(*found) == wanted) return true;
    }
    return false;
}

}  // namespace ResultLink
