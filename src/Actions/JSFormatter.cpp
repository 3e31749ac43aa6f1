#include "Actions/JSFormatter.h"

#include "Platform/TextUtil.h"

#include <QSet>
#include <QStringList>

namespace JSFormatter {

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

bool isPunctuation(const QString& c) {
    static const QSet<QString> set{QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("("), QStringLiteral(")"),
                                   QStringLiteral("["), QStringLiteral("]"), QStringLiteral(";"), QStringLiteral(","),
                                   QStringLiteral("."), QStringLiteral(":")};
    return set.contains(c);
}

char32_t firstCodePoint(const QString& c) {
    if (c.isEmpty()) return 0;
    if (c.size() > 1 && c.at(0).isHighSurrogate() && c.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(c.at(0), c.at(1));
    return c.at(0).unicode();
}

// JavaScript's own line separators: a line comment ends at any of them.
bool isLineSeparator(const QString& c) { return c == QStringView(u"\u2028") || c == QStringView(u"\u2029"); }
bool isSpaceChar(const QString& c) {
    return c == QLatin1String(" ") || c == QLatin1String("\t") || c == QLatin1String("\n") || c == QLatin1String("\r")
        || c == QLatin1String("\r\n") || isLineSeparator(c);
}
bool isLineFeed(const QString& c) { return c.contains(QLatin1Char('\n')); }
bool endsLineComment(const QString& c) { return isLineFeed(c) || c == QLatin1String("\r") || isLineSeparator(c); }
bool isNumeric(const QString& c) { return !c.isEmpty() && QChar::isNumber(firstCodePoint(c)); }
bool isLetter(const QString& c) { return !c.isEmpty() && QChar::isLetter(firstCodePoint(c)); }
bool isHexDigitOrUnderscore(const QString& c) {
    if (c.size() != 1) return false;
    const QChar ch = c.at(0);
    return ch == QLatin1Char('_') || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
        || (ch >= QLatin1Char('a') && ch <= QLatin1Char('f')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('F'));
}
bool isWordStart(const QString& c) { return isLetter(c) || c == QLatin1String("_") || c == QLatin1String("$"); }
bool isWordPart(const QString& c) { return isWordStart(c) || isNumeric(c); }

class Tokenizer {
public:
    explicit Tokenizer(const QString& source) : m_c(TextUtil::characters(source)) {}

    QList<Token> run() {
        while (m_i < m_c.size()) m_tokens << next();
        return m_tokens;
    }

private:
    QString at(qsizetype i) const { return i < m_c.size() ? m_c[i] : QString(); }
    QString join(qsizetype from, qsizetype to) const {
        QString s;
        for (qsizetype k = from; k < to; ++k) s += m_c[k];
        return s;
    }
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
        const qsizetype n = m_c.size();
        const QString c = m_c[m_i];
        const QString c1 = at(m_i + 1);
        qsizetype j = m_i;

        if (isSpaceChar(c)) {
            while (j < n && isSpaceChar(m_c[j])) ++j;
            return take(j, TokenKind::whitespace);
        }
        if (c == QLatin1String("/") && c1 == QLatin1String("/")) {
            while (j < n && !endsLineComment(m_c[j])) ++j;
            return take(j, TokenKind::comment);
        }
        if (c == QLatin1String("/") && c1 == QLatin1String("*")) {
            j = m_i + 2;
            while (j + 1 < n && !(m_c[j] == QLatin1String("*") && m_c[j + 1] == QLatin1String("/"))) ++j;
            return take(j + 1 < n ? j + 2 : n, TokenKind::comment);
        }
        if (c == QLatin1String("\"") || c == QLatin1String("'")) {
            j = m_i + 1;
            while (j < n) {
                if (m_c[j] == QLatin1String("\\")) { j += 2; continue; }
                if (isLineFeed(m_c[j])) break;
                if (m_c[j] == c) { ++j; break; }
                ++j;
            }
            return take(qMin(j, n), TokenKind::string);
        }
        if (c == QLatin1String("`")) {
            j = m_i + 1;
            int depth = 0;
            while (j < n) {
                const QString& d = m_c[j];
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
                const QString& d = m_c[j];
                if (isLineFeed(d)) break;
                if (d == QLatin1String("\\")) { j += 2; continue; }
                if (d == QLatin1String("[")) inClass = true;
                else if (d == QLatin1String("]")) inClass = false;
                else if (d == QLatin1String("/") && !inClass) { closed = true; ++j; break; }
                ++j;
            }
            if (closed) {
                while (j < n && isLetter(m_c[j])) ++j;
                return take(j, TokenKind::regex);
            }
        }
        if (isNumeric(c) || (c == QLatin1String(".") && isNumeric(c1))) {
            if (c == QLatin1String("0") && QStringList{"x", "X", "b", "B", "o", "O"}.contains(c1)) {
                j = m_i + 2;
                while (j < n && isHexDigitOrUnderscore(m_c[j])) ++j;
            } else {
                auto digits = [&] { while (j < n && (isNumeric(m_c[j]) || m_c[j] == QLatin1String("_"))) ++j; };
                digits();
                if (at(j) == QLatin1String(".")) { ++j; digits(); }
                if (at(j) == QLatin1String("e") || at(j) == QLatin1String("E")) {
                    ++j;
                    if (at(j) == QLatin1String("+") || at(j) == QLatin1String("-")) ++j;
                    while (j < n && isNumeric(m_c[j])) ++j;
                }
            }
            if (at(j) == QLatin1String("n")) ++j;
            return take(j, TokenKind::number);
        }
        if (isWordStart(c)) {
            while (j < n && isWordPart(m_c[j])) ++j;
            const QString word = join(m_i, j);
            return take(j, keywords().contains(word) ? TokenKind::keyword : TokenKind::identifier);
        }
        for (const QString& op : multiOps()) {
            const qsizetype len = op.size();  // ASCII: one character per code unit
            if (m_i + len <= n && join(m_i, m_i + len) == op) return take(m_i + len, TokenKind::op);
        }
        return take(m_i + 1, isPunctuation(c) ? TokenKind::punctuation : TokenKind::op);
    }

    QStringList m_c;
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

QString prettyPrint(const QString& source) {
    QList<Token> tokens;
    for (const Token& t : tokenize(source))
        if (t.kind != TokenKind::whitespace) tokens << t;
    if (tokens.isEmpty()) return source;

    QString out;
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

    if (significantTexts(tokenize(out)) != significantTexts(tokens)) return source;
    return out;
}

}  // namespace JSFormatter
