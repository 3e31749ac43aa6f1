#include "Platform/TextUtil.h"

#include <QHash>
#include <QMutex>
#include <QTextBoundaryFinder>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

QList<qsizetype> boundaries(const QString& text) {
    QList<qsizetype> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    out.append(0);
    while (finder.toNextBoundary() != -1) out.append(finder.position());
    return out;
}

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// Compiled patterns are immutable and shared; matchers are made per call.
std::shared_ptr<icu::RegexPattern> compiled(const QString& pattern, uint32_t flags) {
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<icu::RegexPattern>> cache;
    const QString key = QString::number(flags) + QLatin1Char(':') + pattern;
    QMutexLocker lock(&mutex);
    if (auto it = cache.find(key); it != cache.end()) return it.value();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::shared_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
    if (U_FAILURE(status)) p.reset();
    if (cache.size() > 512) cache.clear();
    cache.insert(key, p);
    return p;
}

std::shared_ptr<icu::RegexPattern> compiled(const QString& pattern, bool caseInsensitive) {
    return compiled(pattern, caseInsensitive ? uint32_t(UREGEX_CASE_INSENSITIVE) : 0u);
}

template <typename Pred>
QString trimWith(const QString& text, Pred pred) {
    const std::u32string u = text.toStdU32String();
    size_t start = 0;
    size_t end = u.size();
    while (start < end && pred(u[start])) ++start;
    while (end > start && pred(u[end - 1])) --end;
    if (start == 0 && end == u.size()) return text;
    return QString::fromStdU32String(u.substr(start, end - start));
}

}  // namespace

namespace TextUtil {

qsizetype characterCount(const QString& text) {
    if (text.isEmpty()) return 0;
    return boundaries(text).size() - 1;
}

QString prefixCharacters(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    if (count >= text.size()) return text;  // never more characters than code units
    // Walk only as far as the cut.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype n = 0; n < count; ++n) {
        position = finder.toNextBoundary();
        if (position == -1) return text;
    }
    return text.left(position);
}

QString suffixCharacters(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    const auto b = boundaries(text);
    const qsizetype n = b.size() - 1;
    if (count >= n) return text;
    return text.mid(b[n - count]);
}

QStringList characters(const QString& text) {
    QStringList out;
    const auto b = boundaries(text);
    for (qsizetype i = 0; i + 1 < b.size(); ++i) out.append(text.mid(b[i], b[i + 1] - b[i]));
    return out;
}

bool isNewline(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE) || isNewline(c); }

bool isSpaceOrTab(char32_t c) { return c == 0x09 || u_charType(UChar32(c)) == U_SPACE_SEPARATOR; }

QString trimmedWhitespaceAndNewlines(const QString& text) { return trimWith(text, isWhitespaceOrNewline); }

QString trimmedSpacesAndTabs(const QString& text) { return trimWith(text, isSpaceOrTab); }

bool fullMatch(const QString& pattern, const QString& text, bool caseInsensitive) {
    auto p = compiled(pattern, caseInsensitive);
    if (!p) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(input, status));
    if (U_FAILURE(status)) return false;
    const bool ok = m->matches(status);
    return U_SUCCESS(status) && ok;
}

bool contains(const QString& pattern, const QString& text, bool caseInsensitive) {
    auto p = compiled(pattern, caseInsensitive);
    if (!p) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(input, status));
    if (U_FAILURE(status)) return false;
    const bool ok = m->find(status);
    return U_SUCCESS(status) && ok;
}

QString replaceAll(const QString& pattern, const QString& text, const QString& replacement, bool caseInsensitive) {
    auto p = compiled(pattern, caseInsensitive);
    if (!p) return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(input, status));
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString out = m->replaceAll(toIcu(replacement), status);
    return U_SUCCESS(status) ? fromIcu(out) : text;
}

QStringList firstMatch(const QString& pattern, const QString& text, bool caseInsensitive) {
    return firstMatch(pattern, text, RegexOptions{caseInsensitive, false, 0});
}

QStringList firstMatch(const QString& pattern, const QString& text, const RegexOptions& options) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.dotMatchesAll) flags |= UREGEX_DOTALL;
    auto p = compiled(pattern, flags);
    if (!p) return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(input, status));
    if (U_FAILURE(status)) return {};
    if (options.timeLimit > 0) m->setTimeLimit(options.timeLimit, status);
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return {};
    QStringList groups;
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
        const icu::UnicodeString part = m->group(g, status);
        groups.append(U_SUCCESS(status) ? fromIcu(part) : QString());
        status = U_ZERO_ERROR;
    }
    return groups;
}

bool isValidPattern(const QString& pattern) { return compiled(pattern, false) != nullptr; }

QString percentEncodeNonAlphanumerics(const QString& text) {
    QString out;
    for (char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool keep = QChar::isLetter(c) || QChar::isDigit(c) || category == QChar::Mark_NonSpacing ||
                          category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing ||
                          category == QChar::Number_Letter || category == QChar::Number_Other;
        const QString ch = QString::fromUcs4(&c, 1);
        if (keep) {
            out += ch;
            continue;
        }
        for (unsigned char byte : ch.toUtf8()) out += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

}  // namespace TextUtil
