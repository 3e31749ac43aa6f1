#include "Clipboard/CopyTrigger.h"

#include "Base/JsonUtil.h"
#include "Base/TextUtil.h"

#include <QUrl>

namespace {

// What the e-mail pattern admits at all: only its characters, and exactly one "@" (neither
// side of it admits another).
bool onlyEmailCharacters(QStringView text) {
    int ats = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ascii = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (u == u'@' && ++ats > 1) return false;
        if (!ascii && u != u'.' && u != u'_' && u != u'%' && u != u'+' && u != u'-' && u != u'@') return false;
    }
    return ats == 1;
}

// What a number may hold before its commas and spaces are dropped: decimal digits of any
// script (the pattern's \d), a sign and a decimal point.
bool onlyNumberCharacters(QStringView text) {
    for (const QChar c : text) {
        if (c.isHighSurrogate() || c.isLowSurrogate()) continue;  // digits outside the BMP: the pattern decides
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char(' '))
            continue;
        return false;
    }
    return true;
}

}  // namespace

// Each check below looks at a bounded text (see the bounds in the header): copies can be megabytes.

bool CopyTrigger::isSingleLink(const QString& text) {
    const auto trimmed = TextUtil::trimmedWithin(text, kLongestLink);
    if (!trimmed) return false;
    if (!trimmed->startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !trimmed->startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    // Every white space character is in the BMP, so code units can be looked at one by one.
    for (const QChar c : *trimmed)
        if (TextUtil::isWhitespaceOrNewline(c.unicode())) return false;
    const QUrl parsed(trimmed->toString(), QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty();
}

bool CopyTrigger::isPhoneNumber(const QString& text) {
    const auto trimmed = TextUtil::trimmedWithin(text, kLongestPhoneNumber);  // longer than the pattern allows
    if (!trimmed) return false;
    if (!TextUtil::fullMatch(QStringLiteral("^\\+?[0-9(][0-9 ().\\-]{5,18}[0-9]$"), trimmed->toString())) return false;
    bool separator = false;
    int digits = 0;
    for (QChar c : *trimmed) {
        if (QStringLiteral("+()-. ").contains(c)) separator = true;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ++digits;
    }
    return separator && digits > 6;
}

bool CopyTrigger::isEmailAddress(const QString& text) {
    const auto trimmed = TextUtil::trimmedWithin(text, kLongestEmailAddress);
    if (!trimmed || !onlyEmailCharacters(*trimmed)) return false;
    return TextUtil::fullMatch(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"), trimmed->toString());
}

bool CopyTrigger::isNumber(const QString& text) {
    const auto trimmed = TextUtil::trimmedWithin(text, kLongestNumber);
    if (!trimmed || !onlyNumberCharacters(*trimmed)) return false;
    QString bare = trimmed->toString();
    bare.remove(QLatin1Char(','));
    bare.remove(QLatin1Char(' '));
    return TextUtil::fullMatch(QStringLiteral("^-?\\d+(\\.\\d+)?$"), bare);
}

bool CopyTrigger::isJSON(const QString& text) {
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text);
    if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('['))) return false;
    // Validated without building the document: it starts with "{" or "[", so valid means either.
    const QByteArray bytes = trimmed.toUtf8();
    return nlohmann::json::accept(bytes.constBegin(), bytes.constEnd());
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
