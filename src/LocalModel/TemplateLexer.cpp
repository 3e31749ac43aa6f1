#include "LocalModel/TemplateLexer.h"

#include "LocalModel/ChatTemplate.h"

#include <QStringList>

#include <charconv>
#include <cmath>

namespace ChatTemplateLanguage {

using Error = ChatTemplate::Error;

std::vector<Token> lexExpression(const QString& src, int line) {
    std::vector<Token> out;
    qsizetype k = 0;
    const qsizetype n = src.size();
    static const QStringList twoCharOps = {QStringLiteral("//"), QStringLiteral("**"), QStringLiteral("=="),
                                           QStringLiteral("!="), QStringLiteral("<="), QStringLiteral(">=")};
    static const QString oneCharOps = QStringLiteral("+-*/%~<>=()[]{}.,:|");
    while (k < n) {
        const QChar c = src[k];
        if (c == QLatin1Char('\n')) {
            ++line;
            ++k;
            continue;
        }
        if (c.isSpace()) {
            ++k;
            continue;
        }
        Token t;
        t.line = line;
        if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = k;
            while (k < n && (src[k].isLetterOrNumber() || src[k] == QLatin1Char('_'))) ++k;
            t.kind = Token::Kind::name;
            t.text = src.mid(start, k - start);
        } else if (c.isDigit()) {
            const qsizetype start = k;
            while (k < n && src[k].isDigit()) ++k;
            bool real = false;
            if (k + 1 < n && src[k] == QLatin1Char('.') && src[k + 1].isDigit()) {
                real = true;
                ++k;
                while (k < n && src[k].isDigit()) ++k;
            }
            t.text = src.mid(start, k - start);
            if (real) {
                t.kind = Token::Kind::real;
                t.f = t.text.toDouble();
            } else {
                t.kind = Token::Kind::integer;
                bool ok = false;
                t.i = t.text.toLongLong(&ok);
                if (!ok) throw Error(line, QStringLiteral("the number %1 is too large").arg(t.text));
            }
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            ++k;
            QString value;
            bool closed = false;
            while (k < n) {
                const QChar d = src[k];
                if (d == c) {
                    closed = true;
                    ++k;
                    break;
                }
                if (d == QLatin1Char('\n')) ++line;
                if (d == QLatin1Char('\\') && k + 1 < n) {
                    const QChar e = src[k + 1];
                    k += 2;
                    switch (e.unicode()) {
                    case 'n': value += QLatin1Char('\n'); break;
                    case 't': value += QLatin1Char('\t'); break;
                    case 'r': value += QLatin1Char('\r'); break;
                    case '\\': value += QLatin1Char('\\'); break;
                    case '\'': value += QLatin1Char('\''); break;
                    case '"': value += QLatin1Char('"'); break;
                    case '\n': ++line; break;
                    default:
                        value += QLatin1Char('\\');
                        value += e;
                    }
                    continue;
                }
                value += d;
                ++k;
            }
            if (!closed) throw Error(t.line, QStringLiteral("a string is not closed"));
            t.kind = Token::Kind::string;
            t.text = value;
        } else {
            t.kind = Token::Kind::op;
            const QString two = src.mid(k, 2);
            if (twoCharOps.contains(two)) {
                t.text = two;
                k += 2;
            } else if (oneCharOps.contains(c)) {
                t.text = c;
                ++k;
            } else {
                throw Error(line, QStringLiteral("unexpected character “%1”").arg(c));
            }
        }
        out.push_back(std::move(t));
    }
    Token end;
    end.line = line;
    out.push_back(end);
    return out;
}

std::vector<Piece> splitTemplate(const QString& src) {
    struct Raw {
        Piece::Kind kind;
        QString content;
        int line;
        bool comment = false;
        QChar openMark = {}, closeMark = {};  // '-' or '+' or null
    };
    std::vector<Raw> raws;
    qsizetype k = 0;
    int line = 1;
    const qsizetype n = src.size();
    auto countLines = [](const QString& s) { return int(s.count(QLatin1Char('\n'))); };
    while (k < n) {
        qsizetype open = -1;
        for (qsizetype at = src.indexOf(QLatin1Char('{'), k); at >= 0 && at + 1 < n; at = src.indexOf(QLatin1Char('{'), at + 1)) {
            const QChar next = src[at + 1];
            if (next == QLatin1Char('{') || next == QLatin1Char('%') || next == QLatin1Char('#')) {
                open = at;
                break;
            }
        }
        if (open < 0) {
            raws.push_back(Raw{Piece::Kind::text, src.mid(k), line, false, {}, {}});
            break;
        }
        if (open > k) {
            const QString chunk = src.mid(k, open - k);
            raws.push_back(Raw{Piece::Kind::text, chunk, line, false, {}, {}});
            line += countLines(chunk);
        }
        const QChar type = src[open + 1];
        const QString closer = type == QLatin1Char('{') ? QStringLiteral("}}")
                             : type == QLatin1Char('%') ? QStringLiteral("%}")
                                                        : QStringLiteral("#}");
        const qsizetype close = src.indexOf(closer, open + 2);
        if (close < 0) throw Error(line, QStringLiteral("a tag opened here is not closed"));
        QString inner = src.mid(open + 2, close - open - 2);
        Raw raw{type == QLatin1Char('{') ? Piece::Kind::expression : Piece::Kind::statement, {}, line, false, {}, {}};
        raw.comment = type == QLatin1Char('#');
        if (!inner.isEmpty() && (inner.front() == QLatin1Char('-') || inner.front() == QLatin1Char('+'))) {
            raw.openMark = inner.front();
            inner.remove(0, 1);
        }
        if (!inner.isEmpty() && (inner.back() == QLatin1Char('-') || inner.back() == QLatin1Char('+'))) {
            raw.closeMark = inner.back();
            inner.chop(1);
        }
        raw.content = inner;
        raws.push_back(raw);
        line += countLines(src.mid(open, close + 2 - open));
        k = close + 2;
    }

    // White-space control: "-" strips all white space on its side; a block or comment tag
    // also takes the indentation before it and the first newline after it.
    for (std::size_t idx = 0; idx < raws.size(); ++idx) {
        Raw& r = raws[idx];
        if (r.kind != Piece::Kind::text) continue;
        const Raw* before = idx > 0 ? &raws[idx - 1] : nullptr;
        const Raw* after = idx + 1 < raws.size() ? &raws[idx + 1] : nullptr;
        const QString& c = r.content;
        qsizetype front = 0;  // characters dropped at the start
        qsizetype back = 0;   // and at the end
        if (before && before->closeMark == QLatin1Char('-')) {
            while (front < c.size() && c[front].isSpace()) ++front;
        } else if (before && before->kind == Piece::Kind::statement && before->closeMark != QLatin1Char('+')) {
            if (c.startsWith(QLatin1Char('\n'))) front = 1;
            else if (c.startsWith(QStringLiteral("\r\n"))) front = 2;
        }
        if (after && after->openMark == QLatin1Char('-')) {
            while (back < c.size() && c[c.size() - 1 - back].isSpace()) ++back;
        } else if (after && after->kind == Piece::Kind::statement && after->openMark != QLatin1Char('+')) {
            // Only when the tag starts its line: the text before it on that line is blank.
            qsizetype blank = 0;
            while (blank < c.size() && (c[c.size() - 1 - blank] == QLatin1Char(' ') || c[c.size() - 1 - blank] == QLatin1Char('\t'))) ++blank;
            const bool lineStart = blank < c.size() ? c[c.size() - 1 - blank] == QLatin1Char('\n') : idx == 0;
            if (lineStart) back = blank;
        }
        r.content = front + back >= c.size() ? QString() : c.mid(front, c.size() - front - back);
    }
    std::vector<Piece> out;
    for (const Raw& r : raws) {
        if (r.comment) continue;
        if (r.kind == Piece::Kind::text && r.content.isEmpty()) continue;
        out.push_back({r.kind, r.content, r.line});
    }
    return out;
}

}  // namespace ChatTemplateLanguage
