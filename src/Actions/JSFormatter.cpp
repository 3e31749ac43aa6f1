#include "Actions/JSFormatter.h"

#include "Base/KeptList.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>
#include <array>
#include <string_view>
#include <vector>

namespace JSFormatter {

namespace {

using namespace std::string_view_literals;

std::u16string_view u16(QStringView s) { return {s.utf16(), static_cast<size_t>(s.size())}; }

// Sorted, for a binary search without building a string per word.
constexpr std::array kKeywords{
    u"async"sv,  u"await"sv,   u"break"sv,     u"case"sv,     u"catch"sv,      u"class"sv,  u"const"sv,
    u"continue"sv, u"debugger"sv, u"default"sv, u"delete"sv,  u"do"sv,         u"else"sv,   u"export"sv,
    u"extends"sv, u"false"sv,  u"finally"sv,   u"for"sv,      u"function"sv,   u"if"sv,     u"import"sv,
    u"in"sv,     u"instanceof"sv, u"let"sv,    u"new"sv,      u"null"sv,       u"of"sv,     u"return"sv,
    u"static"sv, u"super"sv,   u"switch"sv,    u"this"sv,     u"throw"sv,      u"true"sv,   u"try"sv,
    u"typeof"sv, u"undefined"sv, u"var"sv,     u"void"sv,     u"while"sv,      u"with"sv,   u"yield"sv,
};
static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));

bool isKeyword(QStringView word) {
    return word.size() >= 2 && word.size() <= 10 && std::binary_search(kKeywords.begin(), kKeywords.end(), u16(word));
}

bool isValueKeyword(QStringView word) {
    const std::u16string_view w = u16(word);
    return w == u"this" || w == u"true" || w == u"false" || w == u"null" || w == u"undefined" || w == u"super";
}

// Longest first, so the first that fits is the right one.
constexpr std::array kMultiOps{
    u">>>="sv, u"==="sv, u"!=="sv, u">>>"sv, u"**="sv, u"<<="sv, u">>="sv, u"&&="sv, u"||="sv, u"?\?="sv,
    u"..."sv,  u"=>"sv,  u"=="sv,  u"!="sv,  u"<="sv,  u">="sv,  u"&&"sv,  u"||"sv,  u"??"sv,  u"?."sv,
    u"+="sv,   u"-="sv,  u"*="sv,  u"/="sv,  u"%="sv,  u"&="sv,  u"|="sv,  u"^="sv,  u"**"sv,  u"++"sv,
    u"--"sv,   u"<<"sv,  u">>"sv,
};

bool isPunctuationUnit(char32_t u) { return u < 0x80 && std::u16string_view(u"{}()[];,.:").find(char16_t(u)) != std::u16string_view::npos; }

char32_t firstCodePoint(QStringView c) {
    if (c.isEmpty()) return 0;
    if (c.size() > 1 && c.at(0).isHighSurrogate() && c.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(c.at(0), c.at(1));
    return c.at(0).unicode();
}

bool isNumberPoint(char32_t p) { return p < 0x80 ? (p >= '0' && p <= '9') : QChar::isNumber(p); }
bool isLetterPoint(char32_t p) { return p < 0x80 ? ((p | 0x20) >= 'a' && (p | 0x20) <= 'z') : QChar::isLetter(p); }

// Working lists of a re-indenting, kept per thread for the next one.
thread_local std::vector<qsizetype> keptBoundaries;
thread_local QList<Span> keptSourceSpans;
thread_local QList<Span> keptFormattedSpans;

// Reads the source by user-perceived characters in one pass and records each token by place.
class Scanner {
public:
    // What `unit` gives for a character of more than one code unit, and past the end: neither
    // equals any single character.
    static constexpr char32_t kWide = 0x110000;
    static constexpr char32_t kEnd = 0x110001;

    // The tokens go into `into`, which is emptied first and keeps its room.
    Scanner(const QString& source, QList<Span>& into)
        : m_s(source.constData()), m_n(source.size()), m_b(*m_keptB), m_spans(into) {
        m_b.clear();
        // Below U+0300 nothing joins characters but CR LF: a script of such text (most of them)
        // needs no boundary search, and without CR LF every character is one code unit.
        bool simple = true;
        bool crlf = false;
        for (qsizetype i = 0; i < m_n && simple; ++i) {
            simple = m_s[i].unicode() < 0x300;
            crlf = crlf || (i > 0 && m_s[i - 1] == QLatin1Char('\r') && m_s[i] == QLatin1Char('\n'));
        }
        if (simple && !crlf) return;
        m_b.reserve(m_n + 1);
        m_b.push_back(0);
        if (simple) {
            for (qsizetype i = 1; i <= m_n; ++i)
                if (i == m_n || m_s[i - 1] != QLatin1Char('\r') || m_s[i] != QLatin1Char('\n')) m_b.push_back(i);
        } else {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, source);
            while (finder.toNextBoundary() != -1) m_b.push_back(finder.position());
        }
        m_n = qsizetype(m_b.size()) - 1;
    }

    void run() {
        m_spans.clear();
        m_spans.reserve(m_n / 2 + 8);
        while (m_i < m_n) next();
    }

private:
    qsizetype pos(qsizetype k) const { return m_b.empty() ? k : m_b[k]; }
    QStringView view(qsizetype from, qsizetype to) const { return QStringView(m_s + pos(from), pos(to) - pos(from)); }
    // The code unit of character k when it is one; kWide or kEnd otherwise.
    char32_t unit(qsizetype k) const {
        if (k >= m_n) return kEnd;
        if (m_b.empty()) return m_s[k].unicode();
        return m_b[k + 1] - m_b[k] == 1 ? m_s[m_b[k]].unicode() : kWide;
    }

    bool isSpace(qsizetype k) const {
        const char32_t u = unit(k);
        if (u == kWide) return view(k, k + 1) == u"\r\n";
        return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029;
    }
    bool isLineFeed(qsizetype k) const {
        const char32_t u = unit(k);
        return u == kWide ? view(k, k + 1).contains(QLatin1Char('\n')) : u == '\n';
    }
    // JavaScript's own line separators end a line comment too.
    bool endsLineComment(qsizetype k) const {
        const char32_t u = unit(k);
        return u == '\r' || u == 0x2028 || u == 0x2029 || isLineFeed(k);
    }
    char32_t firstPoint(qsizetype k) const {
        const char32_t u = unit(k);
        if (u == kEnd) return kEnd;
        return u == kWide ? firstCodePoint(view(k, k + 1)) : u;
    }
    bool isNumeric(qsizetype k) const {
        const char32_t p = firstPoint(k);
        return p != kEnd && isNumberPoint(p);
    }
    bool isLetter(qsizetype k) const {
        const char32_t p = firstPoint(k);
        return p != kEnd && isLetterPoint(p);
    }
    bool isHexDigitOrUnderscore(qsizetype k) const {
        const char32_t u = unit(k);
        return u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    }
    bool isWordStart(qsizetype k) const {
        const char32_t u = unit(k);
        return u == '_' || u == '$' || isLetter(k);
    }
    bool isWordPart(qsizetype k) const { return isWordStart(k) || isNumeric(k); }

    void take(qsizetype end, TokenKind kind) {
        m_spans.append({pos(m_i), pos(end) - pos(m_i), kind});
        if (kind != TokenKind::whitespace && kind != TokenKind::comment) m_lastSignificant = m_spans.size() - 1;
        m_i = end;
    }

    bool regexMayStart() const {
        if (m_lastSignificant < 0) return true;
        const Span& t = m_spans[m_lastSignificant];
        const QStringView text(m_s + t.start, t.length);
        switch (t.kind) {
        case TokenKind::keyword: return !isValueKeyword(text);
        case TokenKind::op: return true;
        case TokenKind::punctuation: return text != u")" && text != u"]" && text != u"}";
        default: return false;
        }
    }

    void next() {
        const qsizetype n = m_n;
        const char32_t c = unit(m_i);
        const char32_t c1 = unit(m_i + 1);
        qsizetype j = m_i;

        if (isSpace(m_i)) {
            while (j < n && isSpace(j)) ++j;
            return take(j, TokenKind::whitespace);
        }
        if (c == '/' && c1 == '/') {
            while (j < n && !endsLineComment(j)) ++j;
            return take(j, TokenKind::comment);
        }
        if (c == '/' && c1 == '*') {
            j = m_i + 2;
            while (j + 1 < n && !(unit(j) == '*' && unit(j + 1) == '/')) ++j;
            return take(j + 1 < n ? j + 2 : n, TokenKind::comment);
        }
        if (c == '"' || c == '\'') {
            j = m_i + 1;
            while (j < n) {
                const char32_t d = unit(j);
                if (d == '\\') { j += 2; continue; }
                if (isLineFeed(j)) break;
                if (d == c) { ++j; break; }
                ++j;
            }
            return take(qMin(j, n), TokenKind::string);
        }
        if (c == '`') {
            j = m_i + 1;
            int depth = 0;
            while (j < n) {
                const char32_t d = unit(j);
                if (d == '\\') { j += 2; continue; }
                if (depth == 0 && d == '`') { ++j; break; }
                if (d == '$' && unit(j + 1) == '{') { ++depth; j += 2; continue; }
                if (depth > 0 && d == '{') ++depth;
                else if (depth > 0 && d == '}') --depth;
                ++j;
            }
            return take(qMin(j, n), TokenKind::string);
        }
        if (c == '/' && m_i + 1 < n && regexMayStart()) {
            j = m_i + 1;
            bool inClass = false;
            bool closed = false;
            while (j < n) {
                if (isLineFeed(j)) break;
                const char32_t d = unit(j);
                if (d == '\\') { j += 2; continue; }
                if (d == '[') inClass = true;
                else if (d == ']') inClass = false;
                else if (d == '/' && !inClass) { closed = true; ++j; break; }
                ++j;
            }
            if (closed) {
                while (j < n && isLetter(j)) ++j;
                return take(j, TokenKind::regex);
            }
        }
        if (isNumeric(m_i) || (c == '.' && isNumeric(m_i + 1))) {
            if (c == '0' && (c1 == 'x' || c1 == 'X' || c1 == 'b' || c1 == 'B' || c1 == 'o' || c1 == 'O')) {
                j = m_i + 2;
                while (j < n && isHexDigitOrUnderscore(j)) ++j;
            } else {
                auto digits = [&] { while (j < n && (isNumeric(j) || unit(j) == '_')) ++j; };
                digits();
                if (unit(j) == '.') { ++j; digits(); }
                if (unit(j) == 'e' || unit(j) == 'E') {
                    ++j;
                    if (unit(j) == '+' || unit(j) == '-') ++j;
                    while (j < n && isNumeric(j)) ++j;
                }
            }
            if (unit(j) == 'n') ++j;
            return take(j, TokenKind::number);
        }
        if (isWordStart(m_i)) {
            while (j < n && isWordPart(j)) ++j;
            return take(j, isKeyword(view(m_i, j)) ? TokenKind::keyword : TokenKind::identifier);
        }
        // Operators are ASCII: each of their characters must be a single code unit.
        const char32_t ahead[4] = {c, c1, unit(m_i + 2), unit(m_i + 3)};
        for (const std::u16string_view op : kMultiOps) {
            bool fits = true;
            for (size_t k = 0; k < op.size() && fits; ++k) fits = ahead[k] == op[k];
            if (fits) return take(m_i + qsizetype(op.size()), TokenKind::op);
        }
        return take(m_i + 1, isPunctuationUnit(c) ? TokenKind::punctuation : TokenKind::op);
    }

    const QChar* m_s;
    qsizetype m_n;                 // characters, not code units
    KeptList<std::vector<qsizetype>> m_keptB{keptBoundaries};
    std::vector<qsizetype>& m_b;   // where each character starts; empty when each is one code unit
    qsizetype m_i = 0;
    qsizetype m_lastSignificant = -1;
    QList<Span>& m_spans;
};

void scan(const QString& source, QList<Span>& into) { Scanner(source, into).run(); }

bool is(QStringView s, char16_t c) { return s.size() == 1 && s.at(0) == QChar(c); }
// Whether the text is one of the single characters listed.
bool isOneOf(QStringView s, std::u16string_view chars) {
    return s.size() == 1 && chars.find(s.at(0).unicode()) != std::u16string_view::npos;
}

struct Shown {
    QStringView text;
    TokenKind kind;
};

bool shouldSpace(const Shown& previous, QStringView next) {
    if (isOneOf(next, u")],;.:")) return false;
    if (next == u"?." || previous.text == u"?.") return false;
    if ((next == u"++" || next == u"--")
        && (previous.kind == TokenKind::identifier || isOneOf(previous.text, u")]")))
        return false;
    if (isOneOf(previous.text, u"([.!~")) return false;
    if (is(next, u'(')) {
        if (previous.kind == TokenKind::identifier || isOneOf(previous.text, u")]")) return false;
        if (previous.kind == TokenKind::keyword) return !isValueKeyword(previous.text);
        return true;
    }
    if (is(next, u'[')) {
        if (previous.kind == TokenKind::identifier || isOneOf(previous.text, u")]")
            || previous.kind == TokenKind::string || previous.kind == TokenKind::number)
            return false;
        if (previous.kind == TokenKind::keyword) return !isValueKeyword(previous.text);
        return true;
    }
    return true;
}

QStringView textOf(const QString& source, const Span& s) { return QStringView(source).mid(s.start, s.length); }

// Whether both token lists have the same texts once white space is left out.
bool sameSignificant(const QString& a, const QList<Span>& aSpans, const QString& b, const QList<Span>& bSpans) {
    auto ai = aSpans.cbegin();
    auto bi = bSpans.cbegin();
    for (;;) {
        while (ai != aSpans.cend() && ai->kind == TokenKind::whitespace) ++ai;
        while (bi != bSpans.cend() && bi->kind == TokenKind::whitespace) ++bi;
        if (ai == aSpans.cend() || bi == bSpans.cend()) return ai == aSpans.cend() && bi == bSpans.cend();
        if (textOf(a, *ai) != textOf(b, *bi)) return false;
        ++ai;
        ++bi;
    }
}

}  // namespace

QList<Span> spans(const QString& source) {
    QList<Span> out;
    scan(source, out);
    return out;
}

QList<Token> tokenize(const QString& source) {
    const QList<Span> found = spans(source);
    QList<Token> tokens;
    tokens.reserve(found.size());
    for (const Span& s : found) tokens.append({source.mid(s.start, s.length), s.kind});
    return tokens;
}

QString prettyPrint(const QString& source) { return prettyPrint(source, nullptr); }

QString prettyPrint(const QString& source, QList<Span>* shownSpans) {
    KeptList kept(keptSourceSpans);
    QList<Span>& all = *kept;
    scan(source, all);
    auto shown = [&](qsizetype k) { return Shown{textOf(source, all[k]), all[k].kind}; };
    auto significant = [&](qsizetype k) {
        while (k < all.size() && all[k].kind == TokenKind::whitespace) ++k;
        return k;
    };
    if (significant(0) == all.size()) {
        if (shownSpans) *shownSpans = all;
        return source;
    }

    QString out;
    out.reserve(source.size() + source.size() / 4);
    int indent = 0;
    int parenDepth = 0;
    bool atLineStart = true;
    std::optional<Shown> previous;
    auto indentation = [&] { out.resize(out.size() + indent * 2, QLatin1Char(' ')); };
    auto newline = [&] { out += QLatin1Char('\n'); atLineStart = true; };
    auto write = [&](const Shown& t) {
        if (atLineStart) indentation();
        else if (previous && shouldSpace(*previous, t.text)) out += QLatin1Char(' ');
        out += t.text;
        atLineStart = false;
    };

    for (qsizetype k = significant(0); k < all.size(); k = significant(k + 1)) {
        const Shown t = shown(k);
        if (t.kind == TokenKind::comment) {
            if (atLineStart) indentation();
            else out += QLatin1Char(' ');
            out += t.text;
            if (t.text.startsWith(u"//")) newline();
            else atLineStart = false;
        } else if (t.kind == TokenKind::punctuation && is(t.text, u'{')) {
            write(t);
            ++indent;
            newline();
        } else if (t.kind == TokenKind::punctuation && is(t.text, u'}')) {
            if (!atLineStart) out += QLatin1Char('\n');
            indent = qMax(0, indent - 1);
            indentation();
            out += t.text;
            atLineStart = false;
            if (const qsizetype following = significant(k + 1); following < all.size()) {
                const Shown n = shown(following);
                const bool continues = isOneOf(n.text, u";,)].:")
                    || (n.kind == TokenKind::keyword
                        && (n.text == u"else" || n.text == u"catch" || n.text == u"finally" || n.text == u"while"));
                if (!continues) newline();
            }
        } else if (t.kind == TokenKind::punctuation && is(t.text, u';')) {
            out += t.text;
            // Inside a for-loop head the line goes on.
            if (parenDepth == 0) newline();
        } else {
            if (is(t.text, u'(')) ++parenDepth;
            else if (is(t.text, u')')) parenDepth = qMax(0, parenDepth - 1);
            write(t);
        }
        previous = t;
    }

    qsizetype end = out.size();
    while (end > 0 && (out.at(end - 1) == QLatin1Char(' ') || out.at(end - 1) == QLatin1Char('\n'))) --end;
    out.truncate(end);

    // The caller's list takes the tokens of the re-indented text (its room reused); without
    // one, the second kept list does.
    KeptList keptFormatted(keptFormattedSpans);
    QList<Span>& formatted = shownSpans ? *shownSpans : *keptFormatted;
    scan(out, formatted);
    const bool same = sameSignificant(out, formatted, source, all);
    if (!same && shownSpans) *shownSpans = all;
    return same ? out : source;
}

}  // namespace JSFormatter
