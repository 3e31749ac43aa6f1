#include "Actions/CopyTrigger.h"

#include "Platform/JsonUtil.h"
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

bool CopyTrigger::isEmailAddress(const QString& text) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text);
    return TextUtil::fullMatch(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"), trimmed);
}

bool CopyTrigger::isNumber(const QString& text) {
    QString bare = TextUtil::trimmedWhitespaceAndNewlines(text);
    bare.remove(QLatin1Char(','));
    bare.remove(QLatin1Char(' '));
    return TextUtil::fullMatch(QStringLiteral("^-?\\d+(\\.\\d+)?$"), bare);
}

bool CopyTrigger::isJSON(const QString& text) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text);
    if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('['))) return false;
    const nlohmann::json doc = JsonUtil::parse(trimmed.toUtf8());
    return doc.is_object() || doc.is_array();
}

bool CopyTrigger::matches(const CopyEvent& event) const {
    switch (m_kind) {
    case url: return isSingleLink(event.text);
    case email: return isEmailAddress(event.text);
    case phoneNumber: return isPhoneNumber(event.text);
    case number: return isNumber(event.text);
    case json: return isJSON(event.text);
    case richText: return event.hasRichText;
    }
    return false;
}

const QList<CopyTrigger>& CopyTrigger::allCases() {
    static const QList<CopyTrigger> cases = {url, email, phoneNumber, number, json, richText};
    return cases;
}

QString CopyTrigger::rawValue() const {
    switch (m_kind) {
    case url: return QStringLiteral("url");
    case email: return QStringLiteral("email");
    case phoneNumber: return QStringLiteral("phone");
    case number: return QStringLiteral("number");
    case json: return QStringLiteral("json");
    case richText: return QStringLiteral("richtext");
    }
    return QString();
}

std::optional<CopyTrigger> CopyTrigger::fromRawValue(const QString& value) {
    for (CopyTrigger trigger : allCases())
        if (trigger.rawValue() == value) return trigger;
    return std::nullopt;
}
