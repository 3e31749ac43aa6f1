#include "Providers/ReasoningSanitizer.h"

#include "Base/TextUtil.h"

namespace ReasoningSanitizer {

namespace {

// Index of the first code point at or after `from` that is not white space.
qsizetype skipWhitespace(const QString& text, qsizetype from) {
    qsizetype i = from;
    while (i < text.size()) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (!TextUtil::isWhitespaceOrNewline(c)) break;
        i += width;
    }
    return i;
}

// Whether the text could be the start of an opening tag that has not fully arrived.
bool isPartialLeadingTag(const QString& text) {
    if (text.isEmpty() || !text.startsWith(QLatin1Char('<'))) return false;
    // Far longer than any tag: lower-casing cannot bring it down to one.
    if (text.size() > 32) return false;
    const QString lower = text.toLower();
    for (const QString& name : tags()) {
        const QString open = QLatin1Char('<') + name + QLatin1Char('>');
        if (open.startsWith(lower)) return true;
    }
    return false;
}

}  // namespace

const QStringList& tags() {
    static const QStringList names{QStringLiteral("think"), QStringLiteral("thinking"), QStringLiteral("reasoning")};
    return names;
}

QString visibleOutput(const QString& raw) {
    qsizetype pos = 0;
    while (true) {
        pos = skipWhitespace(raw, pos);
        const QString rest = raw.mid(pos);
        const QString* matched = nullptr;
        qsizetype openLength = 0;
        for (const QString& name : tags()) {
            const QString open = QLatin1Char('<') + name + QLatin1Char('>');
            // The tag is ASCII, one character per code unit: its first that-many characters can
            // only match if the code units do and a character ends right after them (nothing
            // such as a combining mark clings to the ">"). Looking two units further decides that.
            const qsizetype k = open.size();
            if (rest.size() < k) continue;
            const QString head = rest.left(k);
            if (head.toLower() != open) continue;
            if (TextUtil::prefixCharacters(rest.left(k + 2), k) != head) continue;
            matched = &name;
            openLength = k;
            break;
        }
        if (!matched) {
            if (isPartialLeadingTag(rest)) return {};
            return rest;
        }
        const QString close = QStringLiteral("</") + *matched + QLatin1Char('>');
        const qsizetype closeAt = raw.indexOf(close, pos + openLength, Qt::CaseInsensitive);
        if (closeAt < 0) return {};
        pos = closeAt + close.size();
    }
}

}  // namespace ReasoningSanitizer
