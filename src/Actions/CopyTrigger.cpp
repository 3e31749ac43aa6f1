#include "Actions/CopyTrigger.h"

#include "Platform/TextUtil.h"

#include <QUrl>

bool CopyTrigger::isSingleLink(const QString& text) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text);
    const QString lower = trimmed.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://"))) return false;
    for (char32_t c : trimmed.toStdU32String())
        if (TextUtil::isWhitespaceOrNewline(c)) return false;
    const QUrl parsed(trimmed, QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty();
}

bool CopyTrigger::isPhoneNumber(const QString& text) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text);
    if (!TextUtil::fullMatch(QStringLiteral("^\\+?[0-9(][0-9 ().\\-]{5,18}[0-9]$"), trimmed)) return false;
    bool separator = false;
    int digits = 0;
    for (QChar c : trimmed) {
        if (QStringLiteral("+()-. ").contains(c)) separator = true;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ++digits;
    }
    return separator && digits > 6;
}

bool CopyTrigger::matches(const CopyEvent& event) const {
    switch (m_kind) {
    case url: return isSingleLink(event.text);
    case phoneNumber: return isPhoneNumber(event.text);
    case email:
    case number:
    case json:
    case richText: return false;
    }
    return false;
}
