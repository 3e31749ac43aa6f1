#include "support/ReferenceJSFormatter.h"

#include "Base/TextUtil.h"
#include "Settings/ScriptHighlighter.h"

#include <QSet>
#include <QStringList>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace ReferenceJSFormatter {

using JSFormatter::Token;
using JSFormatter::TokenKind;

namespace {

const QSet<QString>& keywords() {
    static const QSet<QString> set{
        QStringLiteral("async"),    QStringLiteral("await"),      QStringLiteral("break"),   QStringLiteral("case"),
        QStringLiteral("catch"),    QStringLiteral("class"),      QStringLiteral("const"),   QStringLiteral("continue"),
        QStringLiteral("debugger"), QStringLiteral("default"),    QStringLiteral("delete"),  QStringLiteral("do"),
        QStringLiteral("else"),     QStringLiteral("export"),     QStringLiteral("extends"), QStringLiteral("false"),
        QStringLiteral("finally"),  QStringLiteral("for"),        QStringLiteral("function"), QStringLiteral("if"),
        QStringLiteral("import"),   QStringLiteral("in"),         QStringLiteral("instanceof"), QStringLiteral("let"),
        QStringLiteral("new"),      QStringLiteral("null"),       QStringLiteral("of"),      QStringLiteral("return"),
        QStringLiteral("static"),   QStringLiteral("super"),      QStringLiteral("switch"),  QStringLiteral("this"),
        QStringLiteral("throw"),    QStringLiteral("true"),       QStringLiteral("try"),     QStringLiteral("typeof"),
        QStringLiteral("undefined"), QStringLiteral("var"),       QStringLiteral("void"),    QStringLiteral("while"),
        QStringLiteral("with"),     QStringLiteral("yield"),
    };
    return set;
}

const QSet<QString>& valueKeywords() {
    static const QSet<QString> set{QStringLiteral("this"), QStringLiteral("true"),      QStringLiteral("false"),
                                   QStringLiteral("null"), QStringLiteral("undefined"), QStringLiteral("super")};
    return set;
}

// Longest first, so the first that fits is the right one.
const QStringList& multiOps() {
    static const QStringList list{
        QStringLiteral(">>>="), QStringLiteral("==="), QStringLiteral("!=="), QStringLiteral(">>>"),
        QStringLiteral("**="),  QStringLiteral("<<="), QStringLiteral(">>="), QStringLiteral("&&="),
        QStringLiteral("||="),  QStringLiteral("?\?="), QStringLiteral("..."), QStringLiteral("=>"),
        QStringLiteral("=="),   QStringLiteral("!="),  QStringLiteral("<="),  QStringLiteral(">="),
        QStringLiteral("&&"),   QStringLiteral("||"),  QStringLiteral("??"),  QStringLiteral("?."),
        QStringLiteral("+="),   QStringLiteral("-="),  QStringLiteral("*="),  QStringLiteral("/="),
        QStringLiteral("%="),   QStringLiteral("&="),  QStringLiteral("|="),  QStringLiteral("^="),
        QStringLiteral("**"),   QStringLiteral("++"),  QStringLiteral("--"),  QStringLiteral("<<"),
        QStringLiteral(">>")};
    return list;
}

bool isPunctuation(QStringView c) { return c.size() == 1 && QStringView(u"{}()[];,.:").contains(c.at(0)); }

char32_t firstCodePoint(QStringView c) {
    if (c.isEmpty()) return 0;
    if (c.size() > 1 && c.at(0).isHighSurrogate() && c.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(c.at(0), c.at(1));
    return c.at(0).unicode();
}

// JavaScript's own line separators: a line comment ends at any of them.
bool isLineSeparator(QStringView c) { return c == QStringView(u"\u2028") || c == QStringView(u"\u2029"); }
bool isSpaceChar(QStringView c) {
    return c == QLatin1String(" ") || c == QLatin1String("\t") || c == QLatin1String("\n") || c == QLatin1String("\r")
        || c == QLatin1String("\r\n") || isLineSeparator(c);
}
bool isLineFeed(QStringView c) { return c.contains(QLatin1Char('\n')); }
bool endsLineComment(QStringView c) { return isLineFeed(c) || c == QLatin1String("\r") || isLineSeparator(c); }
bool isNumeric(QStringView c) { return !c.isEmpty() && QChar::isNumber(firstCodePoint(c)); }
bool isLetter(QStringView c) { return !c.isEmpty() && QChar::isLetter(firstCodePoint(c)); }
bool isHexDigitOrUnderscore(QStringView c) {
    if (c.size() != 1) return false;
    const QChar ch = c.at(0);
    return ch == QLatin1Char('_') || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
        || (ch >= QLatin1Char('a') && ch <= QLatin1Char('f')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('F'));
}
bool isWordStart(QStringView c) { return isLetter(c) || c == QLatin1String("_") || c == QLatin1String("$"); }
bool isWordPart(QStringView c) { return isWordStart(c) || isNumeric(c); }

class Tokenizer {
public:
    // The source is read by user-perceived characters, kept as their start positions.
    explicit Tokenizer(const QString& source) : m_source(source) {
        m_b.reserve(source.size() + 1);
        m_b.append(0);
        // Below U+0300 nothing joins characters but CR LF: a script of such text (most of them)
        // needs no boundary search.
        const bool simple = std::all_of(source.cbegin(), source.cend(), [](QChar c) { return c.unicode() < 0x300; });
        if (simple) {
            for (qsizetype i = 1; i <= source.size(); ++i)
                if (i == source.size() || source.at(i - 1) != QLatin1Char('\r') || source.at(i) != QLatin1Char('\n'))
                    m_b.append(i);
            return;
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, source);
        while (finder.toNextBoundary() != -1) m_b.append(finder.position());
        if (source.isEmpty()) m_b = {0};
    }

    QList<Token> run() {
        m_tokens.reserve(m_source.size() / 2 + 8);
        while (m_i < count()) m_tokens << next();
        return m_tokens;
    }

private:
    qsizetype count() const { return m_b.size() - 1; }
    QStringView ch(qsizetype k) const { return QStringView(m_source).mid(m_b[k], m_b[k + 1] - m_b[k]); }
    QStringView at(qsizetype i) const { return i < count() ? ch(i) : QStringView(); }
    QString join(qsizetype from, qsizetype to) const { return m_source.mid(m_b[from], m_b[to] - m_b[from]); }
    Token take(qsizetype end, TokenKind kind) {
        Token t{join(m_i, end), kind};
        m_i = end;
        return t;
    }

    bool regexMayStart() const {
        for (qsizetype k = m_tokens.size() - 1; k >= 0; --k) {
            const Token& t = m_tokens[k];
            if (t.kind == TokenKind::whitespace || t.kind == TokenKind::comment) continue;
            switch (t.kind) {
            case TokenKind::keyword: return !valueKeywords().contains(t.text);
            case TokenKind::op: return true;
            case TokenKind::punctuation:
                return t.text != QLatin1String(")") && t.text != QLatin1String("]") && t.text != QLatin1String("}");
            default: return false;
            }
        }
        return true;
    }

    Token next() {
        const qsizetype n = count();
        const QStringView c = ch(m_i);
        const QStringView c1 = at(m_i + 1);
        qsizetype j = m_i;

        if (isSpaceChar(c)) {
            while (j < n && isSpaceChar(ch(j))) ++j;
            return take(j, TokenKind::whitespace);
        }
        if (c == QLatin1String("/") && c1 == QLatin1String("/")) {
            while (j < n && !endsLineComment(ch(j))) ++j;
            return take(j, TokenKind::comment);
        }
        if (c == QLatin1String("/") && c1 == QLatin1String("*")) {
            j = m_i + 2;
            while (j + 1 < n && !(ch(j) == QLatin1String("*") && ch(j + 1) == QLatin1String("/"))) ++j;
            return take(j + 1 < n ? j + 2 : n, TokenKind::comment);
        }
        if (c == QLatin1String("\"") || c == QLatin1String("'")) {
            j = m_i + 1;
            while (j < n) {
                if (ch(j) == QLatin1String("\\")) { j += 2; continue; }
                if (isLineFeed(ch(j))) break;
                if (ch(j) == c) { ++j; break; }
                ++j;
            }
            return take(qMin(j, n), TokenKind::string);
        }
        if (c == QLatin1String("`")) {
            j = m_i + 1;
            int depth = 0;
            while (j < n) {
                const QStringView d = ch(j);
                if (d == QLatin1String("\\")) { j += 2; continue; }
                if (depth == 0 && d == QLatin1String("`")) { ++j; break; }
                if (d == QLatin1String("$") && at(j + 1) == QLatin1String("{")) { ++depth; j += 2; continue; }
                if (depth > 0 && d == QLatin1String("{")) ++depth;
                else if (depth > 0 && d == QLatin1String("}")) --depth;
                ++j;
            }
            return take(qMin(j, n), TokenKind::string);
        }
        if (c == QLatin1String("/") && m_i + 1 < n && regexMayStart()) {
            j = m_i + 1;
            bool inClass = false;
            bool closed = false;
            while (j < n) {
                const QStringView d = ch(j);
                if (isLineFeed(d)) break;
                if (d == QLatin1String("\\")) { j += 2; continue; }
                if (d == QLatin1String("[")) inClass = true;
                else if (d == QLatin1String("]")) inClass = false;
                else if (d == QLatin1String("/") && !inClass) { closed = true; ++j; break; }
                ++j;
            }
            if (closed) {
                while (j < n && isLetter(ch(j))) ++j;
                return take(j, TokenKind::regex);
            }
        }
        if (isNumeric(c) || (c == QLatin1String(".") && isNumeric(c1))) {
            if (c == QLatin1String("0") && c1.size() == 1 && QStringView(u"xXbBoO").contains(c1.at(0))) {
                j = m_i + 2;
                while (j < n && isHexDigitOrUnderscore(ch(j))) ++j;
            } else {
                auto digits = [&] { while (j < n && (isNumeric(ch(j)) || ch(j) == QLatin1String("_"))) ++j; };
                digits();
                if (at(j) == QLatin1String(".")) { ++j; digits(); }
                if (at(j) == QLatin1String("e") || at(j) == QLatin1String("E")) {
                    ++j;
                    if (at(j) == QLatin1String("+") || at(j) == QLatin1String("-")) ++j;
                    while (j < n && isNumeric(ch(j))) ++j;
                }
            }
            if (at(j) == QLatin1String("n")) ++j;
            return take(j, TokenKind::number);
        }
        if (isWordStart(c)) {
            while (j < n && isWordPart(ch(j))) ++j;
            const QString word = join(m_i, j);
            return take(j, keywords().contains(word) ? TokenKind::keyword : TokenKind::identifier);
        }
        for (const QString& op : multiOps()) {
            const qsizetype len = op.size();  // ASCII: one character per code unit
            if (m_i + len <= n && m_b[m_i + len] - m_b[m_i] == len && QStringView(m_source).mid(m_b[m_i], len) == op)
                return take(m_i + len, TokenKind::op);
        }
        return take(m_i + 1, isPunctuation(c) ? TokenKind::punctuation : TokenKind::op);
    }

    QString m_source;
    QList<qsizetype> m_b;
    qsizetype m_i = 0;
    QList<Token> m_tokens;
};

bool oneOf(const QString& s, std::initializer_list<const char*> options) {
    for (const char* o : options)
        if (s == QLatin1String(o)) return true;
    return false;
}

bool shouldSpace(const Token& previous, const QString& next) {
    if (oneOf(next, {")", "]", ",", ";", ".", ":"})) return false;
    if (next == QLatin1String("?.") || previous.text == QLatin1String("?.")) return false;
    if (oneOf(next, {"++", "--"})
        && (previous.kind == TokenKind::identifier || oneOf(previous.text, {")", "]"})))
        return false;
    if (oneOf(previous.text, {"(", "[", ".", "!", "~"})) return false;
    if (next == QLatin1String("(")) {
        if (previous.kind == TokenKind::identifier || oneOf(previous.text, {")", "]"})) return false;
        if (previous.kind == TokenKind::keyword) return !valueKeywords().contains(previous.text);
        return true;
    }
    if (next == QLatin1String("[")) {
        if (previous.kind == TokenKind::identifier || oneOf(previous.text, {")", "]"})
            || previous.kind == TokenKind::string || previous.kind == TokenKind::number)
            return false;
        if (previous.kind == TokenKind::keyword) return !valueKeywords().contains(previous.text);
        return true;
    }
    return true;
}

QStringList significantTexts(const QList<Token>& tokens) {
    QStringList out;
    for (const Token& t : tokens)
        if (t.kind != TokenKind::whitespace) out << t.text;
    return out;
}

}  // namespace

QList<Token> tokenize(const QString& source) { return Tokenizer(source).run(); }

QString prettyPrint(const QString& source) { return prettyPrint(source, nullptr); }

QString prettyPrint(const QString& source, QList<Token>* shownTokens) {
    const QList<Token> all = tokenize(source);
    QList<Token> tokens;
    tokens.reserve(all.size());
    for (const Token& t : all)
        if (t.kind != TokenKind::whitespace) tokens << t;
    if (tokens.isEmpty()) {
        if (shownTokens) *shownTokens = all;
        return source;
    }

    QString out;
    out.reserve(source.size() + source.size() / 4);
    int indent = 0;
    int parenDepth = 0;
    bool atLineStart = true;
    const Token* previous = nullptr;
    auto indentation = [&] { return QString(indent * 2, QLatin1Char(' ')); };
    auto newline = [&] { out += QLatin1Char('\n'); atLineStart = true; };
    auto write = [&](const Token& t) {
        if (atLineStart) out += indentation();
        else if (previous && shouldSpace(*previous, t.text)) out += QLatin1Char(' ');
        out += t.text;
        atLineStart = false;
    };

    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.kind == TokenKind::comment) {
            out += atLineStart ? indentation() : QStringLiteral(" ");
            out += t.text;
            if (t.text.startsWith(QLatin1String("//"))) newline();
            else atLineStart = false;
        } else if (t.kind == TokenKind::punctuation && t.text == QLatin1String("{")) {
            write(t);
            ++indent;
            newline();
        } else if (t.kind == TokenKind::punctuation && t.text == QLatin1String("}")) {
            if (!atLineStart) out += QLatin1Char('\n');
            indent = qMax(0, indent - 1);
            out += indentation() + t.text;
            atLineStart = false;
            if (k + 1 < tokens.size()) {
                const Token& n = tokens[k + 1];
                const bool continues = oneOf(n.text, {";", ",", ")", "]", ".", ":"})
                    || (n.kind == TokenKind::keyword && oneOf(n.text, {"else", "catch", "finally", "while"}));
                if (!continues) newline();
            }
        } else if (t.kind == TokenKind::punctuation && t.text == QLatin1String(";")) {
            out += t.text;
            // Inside a for-loop head the line goes on.
            if (parenDepth == 0) newline();
        } else {
            if (t.text == QLatin1String("(")) ++parenDepth;
            else if (t.text == QLatin1String(")")) parenDepth = qMax(0, parenDepth - 1);
            write(t);
        }
        previous = &t;
    }

    while (!out.isEmpty() && (out.endsWith(QLatin1Char(' ')) || out.endsWith(QLatin1Char('\n')))) out.chop(1);

    QList<Token> formatted = tokenize(out);
    const bool same = significantTexts(formatted) == significantTexts(tokens);
    if (shownTokens) *shownTokens = same ? std::move(formatted) : all;
    return same ? out : source;
}

Highlighted colour(const QString& script) {
    using ScriptHighlighter::Ink;
    Highlighted out;
    auto append = [&out](const QString& text, std::optional<Ink> ink) {
        if (text.isEmpty()) return;
        const qsizetype start = out.text.size();
        out.text += text;
        if (!ink) return;
        if (!out.runs.isEmpty()) {
            ScriptHighlighter::Run& last = out.runs.last();
            if (last.ink == *ink && last.start + last.length == start) {
                last.length += text.size();
                return;
            }
        }
        out.runs.append({start, text.size(), *ink});
    };
    QList<Token> tokens;
    const QString formatted = prettyPrint(script, &tokens);
    out.text.reserve(formatted.size());
    for (const Token& token : tokens) {
        const std::optional<Ink> ink = ScriptHighlighter::inkOf(token.kind);
        qsizetype from = 0;
        for (qsizetype i = 0; i < token.text.size(); ++i) {
            const QString mark = TextUtil::bidiControlMark(token.text.at(i));
            if (mark.isEmpty()) continue;
            append(token.text.mid(from, i - from), ink);
            append(mark, Ink::mark);
            from = i + 1;
        }
        append(from == 0 ? token.text : token.text.mid(from), ink);
    }
    return out;
}

}  // namespace ReferenceJSFormatter
