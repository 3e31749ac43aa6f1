#include "Base/TextUtil.h"

#include <QHash>
#include <QMutex>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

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

uint32_t caseFlag(bool caseInsensitive) { return caseInsensitive ? uint32_t(UREGEX_CASE_INSENSITIVE) : 0u; }

std::shared_ptr<icu::RegexPattern> compiled(const QString& pattern, bool caseInsensitive) {
    return compiled(pattern, caseFlag(caseInsensitive));
}

// Runs `use` on a matcher of the pattern over the text, or gives `fallback` when the pattern does
// not compile or the matcher cannot be made. The matcher reads the text's ICU copy in place, so
// both live only for the call.
template <typename Result, typename Use>
Result withMatcher(const QString& pattern, uint32_t flags, const QString& text, Result fallback, Use use) {
    const std::shared_ptr<icu::RegexPattern> p = compiled(pattern, flags);
    if (!p) return fallback;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(input, status));
    if (U_FAILURE(status)) return fallback;
    return use(*m);
}

// Looks only at the ends, code point by code point: a copy can be megabytes long.
template <typename Pred>
QStringView trimmedViewWith(QStringView text, Pred pred) {
    const qsizetype size = text.size();
    qsizetype start = 0;
    while (start < size) {
        const QChar c = text[start];
        const bool pair = c.isHighSurrogate() && start + 1 < size && text[start + 1].isLowSurrogate();
        const char32_t u = pair ? QChar::surrogateToUcs4(c, text[start + 1]) : c.unicode();
        if (!pred(u)) break;
        start += pair ? 2 : 1;
    }
    qsizetype end = size;
    while (end > start) {
        const QChar c = text[end - 1];
        const bool pair = c.isLowSurrogate() && end - 2 >= start && text[end - 2].isHighSurrogate();
        const char32_t u = pair ? QChar::surrogateToUcs4(text[end - 2], c) : c.unicode();
        if (!pred(u)) break;
        end -= pair ? 2 : 1;
    }
    return text.mid(start, end - start);
}

template <typename Pred>
QString trimWith(const QString& text, Pred pred) {
    const QStringView kept = trimmedViewWith(QStringView(text), pred);
    if (kept.size() == text.size()) return text;
    return kept.toString();
}

}  // namespace

namespace TextUtil {

qsizetype characterCount(const QString& text) {
    if (text.isEmpty()) return 0;
    // In ASCII every unit is a character of its own, except that CR LF is one; Qt's ASCII test
    // and its search for a unit are vectorised, which counts for a copy of megabytes.
    if (!QtPrivate::isAscii(QStringView(text))) return characterBoundaries(text).size() - 1;
    qsizetype pairs = 0;
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0 && cr + 1 < text.size(); cr = text.indexOf(u'\r', cr + 1))
        pairs += text[cr + 1] == u'\n';
    return text.size() - pairs;
}

QString elidedCharacters(const QString& text, qsizetype count) {
    // One character may hold any number of marks or joined emoji, and laying out the units is
    // what costs: the head also stops at four units a character, inside a character if need be.
    qsizetype units = std::max<qsizetype>(0, count) * kElidedUnitsPerCharacter;
    if (units < text.size() && units > 0 && text[units - 1].isHighSurrogate() && text[units].isLowSurrogate()) --units;
    const QString head = prefixCharacters(units < text.size() ? text.left(units) : text, count);
    return head.size() < text.size() ? head + QStringLiteral("…") : text;
}

QString prefixCharacters(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    if (count >= text.size()) return text;  // never more characters than code units
    // Look only at a growing start of the text: the finder works out the whole string it is
    // given. Whether a position inside that start is a boundary depends only on what comes
    // before it and the character there, so every boundary before its end is a real one.
    for (qsizetype size = std::min(text.size(), 2 * count + 16);; size = std::min(text.size(), 2 * size)) {
        // Never cut between the two halves of a surrogate pair.
        const qsizetype window = size < text.size() && text[size - 1].isHighSurrogate() ? size + 1 : size;
        const bool whole = window == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
        qsizetype position = 0;
        qsizetype n = 0;
        while (n < count) {
            position = finder.toNextBoundary();
            if (position == -1 || (!whole && position >= window)) break;
            ++n;
        }
        if (n == count) return text.left(position);
        if (whole) return text;
    }
}

QString suffixCharacters(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    const auto b = characterBoundaries(text);
    const qsizetype n = b.size() - 1;
    if (count >= n) return text;
    return text.mid(b[n - count]);
}

QList<qsizetype> characterBoundaries(const QString& text) {
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    qsizetype ascii = 0;
    while (ascii < size && data[ascii].unicode() < 0x80) ++ascii;
    QList<qsizetype> out;
    if (ascii == size) {
        // In ASCII every unit is a character of its own, except that CR LF is one; the
        // boundary finder would cost far more than the text for the long texts this splits.
        out.resize(size + 1);
        qsizetype* b = out.data();
        qsizetype n = 0;
        b[n++] = 0;
        for (qsizetype i = 1; i <= size; ++i)
            if (i == size || data[i - 1] != u'\r' || data[i] != u'\n') b[n++] = i;
        out.resize(n);
        return out;
    }
    out.reserve(size + 1);
    out.append(0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1) out.append(finder.position());
    return out;
}

QStringList characters(const QString& text) {
    QStringList out;
    const auto b = characterBoundaries(text);
    for (qsizetype i = 0; i + 1 < b.size(); ++i) out.append(text.mid(b[i], b[i + 1] - b[i]));
    return out;
}

bool isNewline(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE) || isNewline(c);
}

bool isSpaceOrTab(char32_t c) { return c == 0x09 || u_charType(UChar32(c)) == U_SPACE_SEPARATOR; }

QString trimmedWhitespaceAndNewlines(const QString& text) { return trimWith(text, isWhitespaceOrNewline); }

QStringView trimmedWhitespaceAndNewlinesView(QStringView text) { return trimmedViewWith(text, isWhitespaceOrNewline); }

std::optional<QStringView> trimmedWithin(QStringView text, qsizetype bound) {
    const QStringView kept = trimmedWhitespaceAndNewlinesView(text);
    if (kept.size() > bound) return std::nullopt;
    return kept;
}

QString bidiControlMark(QChar c) {
    const char16_t u = c.unicode();
    const bool control = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
                         (u >= 0x2066 && u <= 0x2069);
    if (!control) return {};
    return QStringLiteral("<U+") + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0')) +
           QLatin1Char('>');
}

QString withVisibleBidiMarks(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const QString mark = bidiControlMark(c);
        if (mark.isEmpty()) out += c;
        else out += mark;
    }
    return out;
}

QString trimmedSpacesAndTabs(const QString& text) { return trimWith(text, isSpaceOrTab); }

bool fullMatch(const QString& pattern, const QString& text, bool caseInsensitive) {
    return withMatcher(pattern, caseFlag(caseInsensitive), text, false, [](icu::RegexMatcher& m) {
        UErrorCode status = U_ZERO_ERROR;
        const bool ok = m.matches(status);
        return U_SUCCESS(status) && ok;
    });
}

bool contains(const QString& pattern, const QString& text, bool caseInsensitive) {
    return withMatcher(pattern, caseFlag(caseInsensitive), text, false, [](icu::RegexMatcher& m) {
        UErrorCode status = U_ZERO_ERROR;
        const bool ok = m.find(status);
        return U_SUCCESS(status) && ok;
    });
}

QString replaceAll(const QString& pattern, const QString& text, const QString& replacement, bool caseInsensitive) {
    return withMatcher(pattern, caseFlag(caseInsensitive), text, text, [&](icu::RegexMatcher& m) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString out = m.replaceAll(toIcu(replacement), status);
        return U_SUCCESS(status) ? fromIcu(out) : text;
    });
}

QStringList firstMatch(const QString& pattern, const QString& text, bool caseInsensitive) {
    return firstMatch(pattern, text, RegexOptions{caseInsensitive, false, 0});
}

QStringList firstMatch(const QString& pattern, const QString& text, const RegexOptions& options) {
    uint32_t flags = caseFlag(options.caseInsensitive);
    if (options.dotMatchesAll) flags |= UREGEX_DOTALL;
    return withMatcher(pattern, flags, text, QStringList(), [&](icu::RegexMatcher& m) -> QStringList {
        UErrorCode status = U_ZERO_ERROR;
        if (options.timeLimit > 0) m.setTimeLimit(options.timeLimit, status);
        if (U_FAILURE(status) || !m.find(status) || U_FAILURE(status)) return {};
        QStringList groups;
        for (int32_t g = 0; g <= m.groupCount(); ++g) {
            const icu::UnicodeString part = m.group(g, status);
            groups.append(U_SUCCESS(status) ? fromIcu(part) : QString());
            status = U_ZERO_ERROR;
        }
        return groups;
    });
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
