#include "LocalModel/ChatTemplate.h"

#include <QHash>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace {

using Error = ChatTemplate::Error;

// ---- values -------------------------------------------------------------------------------

struct Value;
using List = std::vector<Value>;
// Dictionaries keep their keys in insertion order.
struct Dict {
    std::vector<std::pair<QString, Value>> entries;
    const Value* find(const QString& key) const;
    void set(const QString& key, Value value);
};

struct Value {
    enum class Kind { undefined, none, boolean, integer, real, string, list, dict, nameSpace };
    Kind kind = Kind::undefined;
    bool b = false;
    qint64 i = 0;
    double f = 0;
    QString s;  // the text; for an undefined value, what was looked up
    std::shared_ptr<List> list;
    std::shared_ptr<Dict> dict;  // also a namespace's attributes, shared by every copy

    static Value undefined(QString what) {
        Value v;
        v.s = std::move(what);
        return v;
    }
    static Value none() { return make(Kind::none); }
    static Value boolean(bool x) {
        Value v = make(Kind::boolean);
        v.b = x;
        return v;
    }
    static Value integer(qint64 x) {
        Value v = make(Kind::integer);
        v.i = x;
        return v;
    }
    static Value real(double x) {
        Value v = make(Kind::real);
        v.f = x;
        return v;
    }
    static Value string(QString x) {
        Value v = make(Kind::string);
        v.s = std::move(x);
        return v;
    }
    static Value ofList(List items) {
        Value v = make(Kind::list);
        v.list = std::make_shared<List>(std::move(items));
        return v;
    }
    static Value ofDict(Dict d, Kind kind = Kind::dict) {
        Value v = make(kind);
        v.dict = std::make_shared<Dict>(std::move(d));
        return v;
    }
    static Value make(Kind k) {
        Value v;
        v.kind = k;
        return v;
    }
    bool isNumber() const { return kind == Kind::integer || kind == Kind::real || kind == Kind::boolean; }
    double number() const { return kind == Kind::real ? f : kind == Kind::integer ? double(i) : double(b); }
};

const Value* Dict::find(const QString& key) const {
    for (const auto& [k, v] : entries)
        if (k == key) return &v;
    return nullptr;
}

void Dict::set(const QString& key, Value value) {
    for (auto& [k, v] : entries)
        if (k == key) {
            v = std::move(value);
            return;
        }
    entries.emplace_back(key, std::move(value));
}

QString kindName(const Value& v) {
    switch (v.kind) {
    case Value::Kind::undefined: return QStringLiteral("undefined");
    case Value::Kind::none: return QStringLiteral("none");
    case Value::Kind::boolean: return QStringLiteral("boolean");
    case Value::Kind::integer: return QStringLiteral("integer");
    case Value::Kind::real: return QStringLiteral("number");
    case Value::Kind::string: return QStringLiteral("string");
    case Value::Kind::list: return QStringLiteral("list");
    case Value::Kind::dict: return QStringLiteral("dictionary");
    case Value::Kind::nameSpace: return QStringLiteral("namespace");
    }
    return {};
}

Value fromVariant(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return Value::none();
    case QMetaType::Bool: return Value::boolean(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short: return Value::integer(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return Value::real(v.toDouble());
    case QMetaType::QString: return Value::string(v.toString());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        List items;
        for (const QVariant& item : v.toList()) items.push_back(fromVariant(item));
        return Value::ofList(std::move(items));
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        Dict d;
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) d.entries.emplace_back(it.key(), fromVariant(it.value()));
        return Value::ofDict(std::move(d));
    }
    default:
        if (v.canConvert<QString>()) return Value::string(v.toString());
        return Value::none();
    }
}

bool truthy(const Value& v) {
    switch (v.kind) {
    case Value::Kind::undefined:
    case Value::Kind::none: return false;
    case Value::Kind::boolean: return v.b;
    case Value::Kind::integer: return v.i != 0;
    case Value::Kind::real: return v.f != 0;
    case Value::Kind::string: return !v.s.isEmpty();
    case Value::Kind::list: return !v.list->empty();
    case Value::Kind::dict: return !v.dict->entries.empty();
    case Value::Kind::nameSpace: return true;
    }
    return false;
}

QString realText(double x) {
    if (std::isnan(x)) return QStringLiteral("nan");
    if (std::isinf(x)) return x > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

QString quoted(const QString& s) {
    const QChar q = s.contains(QLatin1Char('\'')) && !s.contains(QLatin1Char('"')) ? QLatin1Char('"') : QLatin1Char('\'');
    QString out(q);
    for (const QChar c : s) {
        if (c == q || c == QLatin1Char('\\')) out += QLatin1Char('\\');
        if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else out += c;
    }
    return out + q;
}

QString text(const Value& v, bool nested = false) {
    switch (v.kind) {
    case Value::Kind::undefined: return {};
    case Value::Kind::none: return QStringLiteral("None");
    case Value::Kind::boolean: return v.b ? QStringLiteral("True") : QStringLiteral("False");
    case Value::Kind::integer: return QString::number(v.i);
    case Value::Kind::real: return realText(v.f);
    case Value::Kind::string: return nested ? quoted(v.s) : v.s;
    case Value::Kind::list: {
        QStringList parts;
        for (const Value& item : *v.list) parts << text(item, true);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Value::Kind::dict:
    case Value::Kind::nameSpace: {
        QStringList parts;
        for (const auto& [k, item] : v.dict->entries) parts << quoted(k) + QStringLiteral(": ") + text(item, true);
        const QString body = QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        return v.kind == Value::Kind::nameSpace ? QStringLiteral("<Namespace ") + body + QLatin1Char('>') : body;
    }
    }
    return {};
}

QString jsonString(const QString& s) {
    QString out(QLatin1Char('"'));
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        default:
            if (c.unicode() < 0x20) out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else out += c;
        }
    }
    return out + QLatin1Char('"');
}

// JSON as the template language's tojson writes it: ", " and ": " between items, non-ASCII
// kept; with an indent, one item a line.
QString json(const Value& v, int indent, int depth, int line) {
    const QString pad = indent > 0 ? QLatin1Char('\n') + QString(indent * (depth + 1), QLatin1Char(' ')) : QString();
    const QString closePad = indent > 0 ? QLatin1Char('\n') + QString(indent * depth, QLatin1Char(' ')) : QString();
    const QString separator = indent > 0 ? QStringLiteral(",") : QStringLiteral(", ");
    switch (v.kind) {
    case Value::Kind::undefined: throw Error(line, QStringLiteral("“%1” is undefined and has no JSON form").arg(v.s));
    case Value::Kind::none: return QStringLiteral("null");
    case Value::Kind::boolean: return v.b ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Kind::integer: return QString::number(v.i);
    case Value::Kind::real: return std::isfinite(v.f) ? realText(v.f) : std::isnan(v.f) ? QStringLiteral("NaN") : text(v).replace(QStringLiteral("inf"), QStringLiteral("Infinity"));
    case Value::Kind::string: return jsonString(v.s);
    case Value::Kind::list: {
        if (v.list->empty()) return QStringLiteral("[]");
        QStringList parts;
        for (const Value& item : *v.list) parts << pad + json(item, indent, depth + 1, line);
        return QLatin1Char('[') + parts.join(separator) + closePad + QLatin1Char(']');
    }
    case Value::Kind::dict: {
        if (v.dict->entries.empty()) return QStringLiteral("{}");
        QStringList parts;
        for (const auto& [k, item] : v.dict->entries)
            parts << pad + jsonString(k) + QStringLiteral(": ") + json(item, indent, depth + 1, line);
        return QLatin1Char('{') + parts.join(separator) + closePad + QLatin1Char('}');
    }
    case Value::Kind::nameSpace: throw Error(line, QStringLiteral("a namespace has no JSON form"));
    }
    return {};
}

bool equal(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return a.number() == b.number();
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Value::Kind::undefined:
    case Value::Kind::none: return true;
    case Value::Kind::string: return a.s == b.s;
    case Value::Kind::list:
        if (a.list->size() != b.list->size()) return false;
        for (std::size_t k = 0; k < a.list->size(); ++k)
            if (!equal((*a.list)[k], (*b.list)[k])) return false;
        return true;
    case Value::Kind::dict:
        if (a.dict->entries.size() != b.dict->entries.size()) return false;
        for (const auto& [k, item] : a.dict->entries) {
            const Value* other = b.dict->find(k);
            if (!other || !equal(item, *other)) return false;
        }
        return true;
    case Value::Kind::nameSpace: return a.dict == b.dict;
    default: return false;
    }
}

// Python's white space, for strip() and split() without arguments.
bool isSpace(QChar c) { return c.isSpace() || (c.unicode() >= 0x1C && c.unicode() <= 0x1F); }

QString stripped(const QString& s, const std::optional<QString>& chars, bool left, bool right) {
    auto strips = [&](QChar c) { return chars ? chars->contains(c) : isSpace(c); };
    qsizetype from = 0;
    qsizetype to = s.size();
    if (left)
        while (from < to && strips(s[from])) ++from;
    if (right)
        while (to > from && strips(s[to - 1])) --to;
    return s.mid(from, to - from);
}

qsizetype codePointCount(const QString& s) {
    qsizetype n = 0;
    for (qsizetype k = 0; k < s.size(); ++k) {
        if (s[k].isHighSurrogate() && k + 1 < s.size() && s[k + 1].isLowSurrogate()) ++k;
        ++n;
    }
    return n;
}

// ---- source to tokens ---------------------------------------------------------------------

struct Token {
    enum class Kind { name, string, integer, real, op, end } kind = Kind::end;
    QString text;
    qint64 i = 0;
    double f = 0;
    int line = 0;
};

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

// The template split into text and tags, white-space control applied.
struct Piece {
    enum class Kind { text, expression, statement } kind;
    QString content;
    int line;
};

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

// ---- syntax tree --------------------------------------------------------------------------

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;
struct Expr {
    enum class Kind { literal, name, attribute, index, slice, call, method, filter, test, unary, binary, conditional, list, dict };
    explicit Expr(Kind k) : kind(k) {}
    Kind kind;
    int line = 0;
    Value value;            // literal
    QString name;           // name, attribute, method, filter, test, unary/binary operator
    bool negated = false;   // test
    std::vector<ExprPtr> args;                           // operands, arguments, list items
    std::vector<std::pair<QString, ExprPtr>> kwargs;     // keyword arguments, dictionary entries
};

struct Stmt;
using Body = std::vector<std::shared_ptr<const Stmt>>;
struct Stmt {
    enum class Kind { text, output, ifChain, forLoop, assign };
    Stmt(Kind k, int l) : kind(k), line(l) {}
    Kind kind;
    int line = 0;
    QString text;                                  // text; assigned variable or loop variable
    QString attribute;                             // assign to namespace attribute
    ExprPtr expr;                                  // output, assigned value, loop iterable
    std::vector<std::pair<ExprPtr, Body>> branches;  // if / elif
    Body body;                                     // loop body; else branch
};

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    ExprPtr expression() { return conditional(); }
    // A loop's iterable: "if" after it would be a loop filter, not a conditional expression.
    ExprPtr iterable() { return orExpr(); }
    const Token& peek() const { return m_tokens[m_pos]; }
    bool atEnd() const { return peek().kind == Token::Kind::end; }
    bool isName(const char* word) const { return peek().kind == Token::Kind::name && peek().text == QLatin1String(word); }
    bool isOp(const char* op) const { return peek().kind == Token::Kind::op && peek().text == QLatin1String(op); }
    Token take() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }
    void expectOp(const char* op) {
        if (!isOp(op)) fail(QStringLiteral("expected “%1”").arg(QLatin1String(op)));
        take();
    }
    QString expectName() {
        if (peek().kind != Token::Kind::name) fail(QStringLiteral("expected a name"));
        return take().text;
    }
    void expectEnd() {
        if (!atEnd()) fail(QStringLiteral("unexpected “%1”").arg(peek().text));
    }
    [[noreturn]] void fail(const QString& problem) const { throw Error(peek().line, problem); }

private:
    static ExprPtr node(Expr e) { return std::make_shared<const Expr>(std::move(e)); }
    Expr make(Expr::Kind kind) const {
        Expr e(kind);
        e.line = peek().line;
        return e;
    }

    ExprPtr conditional() {
        ExprPtr value = orExpr();
        if (!isName("if")) return value;
        Expr e = make(Expr::Kind::conditional);
        take();
        ExprPtr condition = orExpr();
        ExprPtr otherwise;
        if (isName("else")) {
            take();
            otherwise = conditional();
        }
        e.args = {condition, value, otherwise};
        return node(std::move(e));
    }
    ExprPtr binaryChain(const std::function<ExprPtr()>& operand, const QStringList& ops, bool names) {
        ExprPtr left = operand();
        while (true) {
            const Token& t = peek();
            const bool matches = (names ? t.kind == Token::Kind::name : t.kind == Token::Kind::op) && ops.contains(t.text);
            if (!matches) return left;
            Expr e = make(Expr::Kind::binary);
            e.name = take().text;
            e.args = {left, operand()};
            left = node(std::move(e));
        }
    }
    ExprPtr orExpr() { return binaryChain([this] { return andExpr(); }, {QStringLiteral("or")}, true); }
    ExprPtr andExpr() { return binaryChain([this] { return notExpr(); }, {QStringLiteral("and")}, true); }
    ExprPtr notExpr() {
        if (!isName("not")) return comparison();
        Expr e = make(Expr::Kind::unary);
        take();
        e.name = QStringLiteral("not");
        e.args = {notExpr()};
        return node(std::move(e));
    }
    ExprPtr comparison() {
        ExprPtr left = concat();
        while (true) {
            QString op;
            if (peek().kind == Token::Kind::op &&
                QStringList{QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<"), QStringLiteral(">"),
                            QStringLiteral("<="), QStringLiteral(">=")}
                    .contains(peek().text)) {
                op = peek().text;
                take();
            } else if (isName("in")) {
                take();
                op = QStringLiteral("in");
            } else if (isName("not") && m_pos + 1 < m_tokens.size() && m_tokens[m_pos + 1].kind == Token::Kind::name &&
                       m_tokens[m_pos + 1].text == QLatin1String("in")) {
                take();
                take();
                op = QStringLiteral("not in");
            } else {
                return left;
            }
            Expr e = make(Expr::Kind::binary);
            e.name = op;
            e.args = {left, concat()};
            left = node(std::move(e));
        }
    }
    ExprPtr concat() { return binaryChain([this] { return additive(); }, {QStringLiteral("~")}, false); }
    ExprPtr additive() {
        return binaryChain([this] { return multiplicative(); }, {QStringLiteral("+"), QStringLiteral("-")}, false);
    }
    ExprPtr multiplicative() {
        return binaryChain([this] { return unary(); },
                           {QStringLiteral("*"), QStringLiteral("/"), QStringLiteral("//"), QStringLiteral("%")}, false);
    }
    ExprPtr unary() {
        if (isOp("-") || isOp("+")) {
            Expr e = make(Expr::Kind::unary);
            e.name = take().text;
            e.args = {unary()};
            return node(std::move(e));
        }
        return filtersAndTests(postfix(primary()));
    }
    void arguments(Expr& e) {
        expectOp("(");
        while (!isOp(")")) {
            if (peek().kind == Token::Kind::name && m_pos + 1 < m_tokens.size() &&
                m_tokens[m_pos + 1].kind == Token::Kind::op && m_tokens[m_pos + 1].text == QLatin1String("=")) {
                const QString key = take().text;
                take();
                e.kwargs.emplace_back(key, expression());
            } else {
                if (!e.kwargs.empty()) fail(QStringLiteral("a positional argument follows a keyword argument"));
                e.args.push_back(expression());
            }
            if (!isOp(",")) break;
            take();
        }
        expectOp(")");
    }
    ExprPtr postfix(ExprPtr target) {
        while (true) {
            if (isOp(".")) {
                take();
                const int line = peek().line;
                const QString name = expectName();
                if (isOp("(")) {
                    Expr e(Expr::Kind::method);
                    e.line = line;
                    e.name = name;
                    e.args.push_back(target);
                    arguments(e);
                    target = node(std::move(e));
                } else {
                    Expr e(Expr::Kind::attribute);
                    e.line = line;
                    e.name = name;
                    e.args = {target};
                    target = node(std::move(e));
                }
            } else if (isOp("[")) {
                Expr e = make(Expr::Kind::index);
                take();
                ExprPtr parts[3];
                int colons = 0;
                while (!isOp("]")) {
                    if (isOp(":")) {
                        take();
                        if (++colons > 2) fail(QStringLiteral("a slice has at most three parts"));
                        continue;
                    }
                    if (parts[colons]) fail(QStringLiteral("expected “]”"));
                    parts[colons] = expression();
                }
                take();
                if (colons == 0) {
                    if (!parts[0]) fail(QStringLiteral("an index is missing"));
                    e.args = {target, parts[0]};
                } else {
                    e.kind = Expr::Kind::slice;
                    e.args = {target, parts[0], parts[1], parts[2]};
                }
                target = node(std::move(e));
            } else if (isOp("(")) {
                Expr e = make(Expr::Kind::call);
                e.args.push_back(target);
                arguments(e);
                target = node(std::move(e));
            } else {
                return target;
            }
        }
    }
    ExprPtr filtersAndTests(ExprPtr target) {
        while (true) {
            if (isOp("|")) {
                take();
                Expr e = make(Expr::Kind::filter);
                e.name = expectName();
                e.args.push_back(target);
                if (isOp("(")) arguments(e);
                target = node(std::move(e));
            } else if (isName("is")) {
                take();
                Expr e = make(Expr::Kind::test);
                if (isName("not")) {
                    take();
                    e.negated = true;
                }
                // The tests "none", "true" and "false" are spelled like literals.
                e.name = expectName().toLower();
                e.args.push_back(target);
                target = node(std::move(e));
            } else {
                return target;
            }
        }
    }
    ExprPtr primary() {
        const Token t = peek();
        if (t.kind == Token::Kind::string) {
            Expr e = make(Expr::Kind::literal);
            QString joined;
            while (peek().kind == Token::Kind::string) joined += take().text;
            e.value = Value::string(joined);
            return node(std::move(e));
        }
        if (t.kind == Token::Kind::integer || t.kind == Token::Kind::real) {
            Expr e = make(Expr::Kind::literal);
            take();
            e.value = t.kind == Token::Kind::integer ? Value::integer(t.i) : Value::real(t.f);
            return node(std::move(e));
        }
        if (t.kind == Token::Kind::name) {
            Expr e = make(Expr::Kind::literal);
            take();
            if (t.text == QLatin1String("true") || t.text == QLatin1String("True")) e.value = Value::boolean(true);
            else if (t.text == QLatin1String("false") || t.text == QLatin1String("False")) e.value = Value::boolean(false);
            else if (t.text == QLatin1String("none") || t.text == QLatin1String("None")) e.value = Value::none();
            else {
                e.kind = Expr::Kind::name;
                e.name = t.text;
            }
            return node(std::move(e));
        }
        if (t.kind == Token::Kind::op && t.text == QLatin1String("(")) {
            take();
            ExprPtr inner = expression();
            if (isOp(",")) fail(QStringLiteral("tuples are not supported"));
            expectOp(")");
            return inner;
        }
        if (t.kind == Token::Kind::op && t.text == QLatin1String("[")) {
            Expr e = make(Expr::Kind::list);
            take();
            while (!isOp("]")) {
                e.args.push_back(expression());
                if (!isOp(",")) break;
                take();
            }
            expectOp("]");
            return node(std::move(e));
        }
        if (t.kind == Token::Kind::op && t.text == QLatin1String("{")) {
            Expr e = make(Expr::Kind::dict);
            take();
            while (!isOp("}")) {
                if (peek().kind != Token::Kind::string) fail(QStringLiteral("dictionary keys must be strings"));
                const QString key = take().text;
                expectOp(":");
                e.kwargs.emplace_back(key, expression());
                if (!isOp(",")) break;
                take();
            }
            expectOp("}");
            return node(std::move(e));
        }
        if (t.kind == Token::Kind::end) fail(QStringLiteral("an expression is missing"));
        fail(QStringLiteral("unexpected “%1”").arg(t.text));
    }

    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
};

class StatementParser {
public:
    explicit StatementParser(std::vector<Piece> pieces) : m_pieces(std::move(pieces)) {}

    Body parseAll() {
        Body body = block({});
        if (m_pos < m_pieces.size()) throw Error(m_pieces[m_pos].line, QStringLiteral("“%1” without its opening tag").arg(m_stopWord));
        return body;
    }

private:
    static QString firstWord(const QString& content) {
        const QString trimmed = content.trimmed();
        qsizetype end = 0;
        while (end < trimmed.size() && (trimmed[end].isLetterOrNumber() || trimmed[end] == QLatin1Char('_'))) ++end;
        return trimmed.left(end);
    }

    // Reads statements up to a tag whose first word is in `stops` (left unread in m_pos).
    Body block(const QStringList& stops) {
        Body body;
        while (m_pos < m_pieces.size()) {
            const Piece& p = m_pieces[m_pos];
            if (p.kind == Piece::Kind::text) {
                auto s = std::make_shared<Stmt>(Stmt::Kind::text, p.line);
                s->text = p.content;
                body.push_back(s);
                ++m_pos;
                continue;
            }
            if (p.kind == Piece::Kind::expression) {
                Parser parser(lexExpression(p.content, p.line));
                auto s = std::make_shared<Stmt>(Stmt::Kind::output, p.line);
                s->expr = parser.expression();
                parser.expectEnd();
                body.push_back(s);
                ++m_pos;
                continue;
            }
            const QString word = firstWord(p.content);
            if (stops.contains(word)) {
                m_stopWord = word;
                return body;
            }
            if (word == QLatin1String("if")) body.push_back(ifChain());
            else if (word == QLatin1String("for")) body.push_back(forLoop());
            else if (word == QLatin1String("set")) body.push_back(assignment());
            else if (QStringList{QStringLiteral("elif"), QStringLiteral("else"), QStringLiteral("endif"), QStringLiteral("endfor")}.contains(word)) {
                m_stopWord = word;
                return body;
            } else
                throw Error(p.line, QStringLiteral("the tag “%1” is not supported").arg(word.isEmpty() ? p.content.trimmed() : word));
        }
        return body;  // the caller says which closing tag is missing
    }

    // The tag at m_pos, after its first word, as an expression parser.
    Parser tagParser(const QString& word) {
        const Piece& p = m_pieces[m_pos++];
        Parser parser(lexExpression(p.content, p.line));
        if (!parser.isName(word.toLatin1().constData())) parser.fail(QStringLiteral("expected “%1”").arg(word));
        parser.take();
        return parser;
    }

    void expectStop(const QString& expected, int openLine) {
        if (m_pos >= m_pieces.size() || m_stopWord != expected)
            throw Error(openLine, QStringLiteral("this block has no “%1”").arg(expected));
    }

    std::shared_ptr<const Stmt> ifChain() {
        const int line = m_pieces[m_pos].line;
        auto s = std::make_shared<Stmt>(Stmt::Kind::ifChain, line);
        Parser head = tagParser(QStringLiteral("if"));
        ExprPtr condition = head.expression();
        head.expectEnd();
        const QStringList stops{QStringLiteral("elif"), QStringLiteral("else"), QStringLiteral("endif")};
        while (true) {
            Body body = block(stops);
            if (m_pos >= m_pieces.size() || !stops.contains(m_stopWord)) throw Error(line, QStringLiteral("this “if” has no “endif”"));
            s->branches.emplace_back(condition, std::move(body));
            if (m_stopWord == QLatin1String("elif")) {
                Parser p = tagParser(QStringLiteral("elif"));
                condition = p.expression();
                p.expectEnd();
                continue;
            }
            if (m_stopWord == QLatin1String("else")) {
                Parser p = tagParser(QStringLiteral("else"));
                p.expectEnd();
                s->body = block({QStringLiteral("endif")});
                expectStop(QStringLiteral("endif"), line);
            }
            Parser end = tagParser(QStringLiteral("endif"));
            end.expectEnd();
            return s;
        }
    }

    std::shared_ptr<const Stmt> forLoop() {
        const int line = m_pieces[m_pos].line;
        auto s = std::make_shared<Stmt>(Stmt::Kind::forLoop, line);
        Parser head = tagParser(QStringLiteral("for"));
        s->text = head.expectName();
        if (head.isOp(",")) head.fail(QStringLiteral("unpacking several loop variables is not supported"));
        if (!head.isName("in")) head.fail(QStringLiteral("expected “in”"));
        head.take();
        s->expr = head.iterable();
        if (head.isName("if")) head.fail(QStringLiteral("loop filters are not supported"));
        if (head.isName("recursive")) head.fail(QStringLiteral("recursive loops are not supported"));
        head.expectEnd();
        s->body = block({QStringLiteral("endfor"), QStringLiteral("else")});
        if (m_pos < m_pieces.size() && m_stopWord == QLatin1String("else"))
            throw Error(m_pieces[m_pos].line, QStringLiteral("“else” in a loop is not supported"));
        expectStop(QStringLiteral("endfor"), line);
        Parser end = tagParser(QStringLiteral("endfor"));
        end.expectEnd();
        return s;
    }

    std::shared_ptr<const Stmt> assignment() {
        const int line = m_pieces[m_pos].line;
        auto s = std::make_shared<Stmt>(Stmt::Kind::assign, line);
        Parser p = tagParser(QStringLiteral("set"));
        s->text = p.expectName();
        if (p.isOp(".")) {
            p.take();
            s->attribute = p.expectName();
        }
        if (p.isOp(",")) p.fail(QStringLiteral("assigning several names at once is not supported"));
        if (!p.isOp("=")) p.fail(QStringLiteral("block assignments are not supported"));
        p.take();
        s->expr = p.expression();
        p.expectEnd();
        return s;
    }

    std::vector<Piece> m_pieces;
    std::size_t m_pos = 0;
    QString m_stopWord;
};

// ---- rendering ----------------------------------------------------------------------------

class Renderer {
public:
    explicit Renderer(const QVariantMap& context) {
        m_scopes.emplace_back();
        for (auto it = context.begin(); it != context.end(); ++it) m_scopes.front().insert(it.key(), fromVariant(it.value()));
    }

    void run(const Body& body) {
        for (const auto& s : body) execute(*s);
    }
    QString output() const { return m_out; }

private:
    void execute(const Stmt& s) {
        switch (s.kind) {
        case Stmt::Kind::text: m_out += s.text; return;
        case Stmt::Kind::output: m_out += text(eval(*s.expr)); return;
        case Stmt::Kind::ifChain:
            for (const auto& [condition, body] : s.branches)
                if (truthy(eval(*condition))) {
                    run(body);
                    return;
                }
            run(s.body);
            return;
        case Stmt::Kind::forLoop: loop(s); return;
        case Stmt::Kind::assign: {
            Value v = eval(*s.expr);
            if (s.attribute.isEmpty()) {
                m_scopes.back().insert(s.text, std::move(v));
                return;
            }
            const Value target = lookup(s.text, s.line);
            if (target.kind != Value::Kind::nameSpace)
                throw Error(s.line, QStringLiteral("“%1” is not a namespace, so “%1.%2” cannot be set").arg(s.text, s.attribute));
            target.dict->set(s.attribute, std::move(v));
            return;
        }
        }
    }

    void loop(const Stmt& s) {
        const Value iterable = eval(*s.expr);
        List items;
        switch (iterable.kind) {
        case Value::Kind::undefined: return;  // nothing to walk
        case Value::Kind::list: items = *iterable.list; break;
        case Value::Kind::dict:
            for (const auto& entry : iterable.dict->entries) items.push_back(Value::string(entry.first));
            break;
        case Value::Kind::string:
            for (const QChar c : iterable.s) items.push_back(Value::string(QString(c)));
            break;
        default: throw Error(s.line, QStringLiteral("a %1 cannot be looped over").arg(kindName(iterable)));
        }
        const qint64 n = qint64(items.size());
        for (qint64 k = 0; k < n; ++k) {
            Dict loopInfo;
            loopInfo.set(QStringLiteral("index0"), Value::integer(k));
            loopInfo.set(QStringLiteral("index"), Value::integer(k + 1));
            loopInfo.set(QStringLiteral("revindex0"), Value::integer(n - k - 1));
            loopInfo.set(QStringLiteral("revindex"), Value::integer(n - k));
            loopInfo.set(QStringLiteral("first"), Value::boolean(k == 0));
            loopInfo.set(QStringLiteral("last"), Value::boolean(k == n - 1));
            loopInfo.set(QStringLiteral("length"), Value::integer(n));
            // Each pass has its own scope: names set inside do not outlive it.
            m_scopes.emplace_back();
            m_scopes.back().insert(QStringLiteral("loop"), Value::ofDict(std::move(loopInfo)));
            m_scopes.back().insert(s.text, items[std::size_t(k)]);
            run(s.body);
            m_scopes.pop_back();
        }
    }

    Value lookup(const QString& name, int line) const {
        for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
            const auto found = it->constFind(name);
            if (found != it->constEnd()) return *found;
        }
        return Value::undefined(name);
    }

    static Value requireDefined(const Value& v, int line) {
        if (v.kind == Value::Kind::undefined) throw Error(line, QStringLiteral("“%1” is undefined").arg(v.s));
        return v;
    }

    Value eval(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::literal: return e.value;
        case Expr::Kind::name: return lookup(e.name, e.line);
        case Expr::Kind::attribute: return attribute(requireDefined(eval(*e.args[0]), e.line), e.name, e.line);
        case Expr::Kind::index: return index(requireDefined(eval(*e.args[0]), e.line), eval(*e.args[1]), e.line);
        case Expr::Kind::slice: return slice(e);
        case Expr::Kind::call: return call(e);
        case Expr::Kind::method: return method(e);
        case Expr::Kind::filter: return filter(e);
        case Expr::Kind::test: {
            const bool result = test(e);
            return Value::boolean(e.negated ? !result : result);
        }
        case Expr::Kind::unary: {
            const Value v = eval(*e.args[0]);
            if (e.name == QLatin1String("not")) return Value::boolean(!truthy(v));
            if (v.kind == Value::Kind::integer) return Value::integer(e.name == QLatin1String("-") ? -v.i : v.i);
            if (v.isNumber()) return Value::real(e.name == QLatin1String("-") ? -v.number() : v.number());
            throw Error(e.line, QStringLiteral("“%1” needs a number, not a %2").arg(e.name, kindName(v)));
        }
        case Expr::Kind::binary: return binary(e);
        case Expr::Kind::conditional:
            if (truthy(eval(*e.args[0]))) return eval(*e.args[1]);
            return e.args[2] ? eval(*e.args[2]) : Value::undefined(QStringLiteral("the conditional's else"));
        case Expr::Kind::list: {
            List items;
            for (const auto& item : e.args) items.push_back(eval(*item));
            return Value::ofList(std::move(items));
        }
        case Expr::Kind::dict: {
            Dict d;
            for (const auto& [key, item] : e.kwargs) d.set(key, eval(*item));
            return Value::ofDict(std::move(d));
        }
        }
        return {};
    }

    static Value attribute(const Value& target, const QString& name, int line) {
        if (target.kind == Value::Kind::dict || target.kind == Value::Kind::nameSpace) {
            if (const Value* v = target.dict->find(name)) return *v;
            return Value::undefined(name);
        }
        throw Error(line, QStringLiteral("a %1 has no attribute “%2”").arg(kindName(target), name));
    }

    static Value index(const Value& target, const Value& key, int line) {
        if (target.kind == Value::Kind::dict || target.kind == Value::Kind::nameSpace) {
            if (key.kind != Value::Kind::string) throw Error(line, QStringLiteral("dictionary keys are strings, not a %1").arg(kindName(key)));
            return attribute(target, key.s, line);
        }
        if (target.kind == Value::Kind::list || target.kind == Value::Kind::string) {
            if (key.kind != Value::Kind::integer) throw Error(line, QStringLiteral("an index must be an integer, not a %1").arg(kindName(key)));
            const qint64 n = target.kind == Value::Kind::list ? qint64(target.list->size()) : target.s.size();
            qint64 k = key.i < 0 ? key.i + n : key.i;
            if (k < 0 || k >= n) return Value::undefined(QStringLiteral("item %1").arg(key.i));
            return target.kind == Value::Kind::list ? (*target.list)[std::size_t(k)] : Value::string(QString(target.s[k]));
        }
        throw Error(line, QStringLiteral("a %1 cannot be indexed").arg(kindName(target)));
    }

    Value slice(const Expr& e) {
        const Value target = requireDefined(eval(*e.args[0]), e.line);
        if (target.kind != Value::Kind::list && target.kind != Value::Kind::string)
            throw Error(e.line, QStringLiteral("a %1 cannot be sliced").arg(kindName(target)));
        auto bound = [&](const ExprPtr& part) -> std::optional<qint64> {
            if (!part) return std::nullopt;
            const Value v = eval(*part);
            if (v.kind == Value::Kind::none) return std::nullopt;
            if (v.kind != Value::Kind::integer) throw Error(e.line, QStringLiteral("slice bounds must be integers"));
            return v.i;
        };
        const qint64 n = target.kind == Value::Kind::list ? qint64(target.list->size()) : target.s.size();
        const qint64 step = bound(e.args[3]).value_or(1);
        if (step == 0) throw Error(e.line, QStringLiteral("a slice step cannot be zero"));
        auto clamp = [&](std::optional<qint64> b, qint64 fallback) {
            if (!b) return fallback;
            qint64 v = *b < 0 ? *b + n : *b;
            if (step > 0) return std::clamp<qint64>(v, 0, n);
            return std::clamp<qint64>(v, -1, n - 1);
        };
        const qint64 start = clamp(bound(e.args[1]), step > 0 ? 0 : n - 1);
        const qint64 stop = clamp(bound(e.args[2]), step > 0 ? n : -1);
        List items;
        QString chars;
        for (qint64 k = start; step > 0 ? k < stop : k > stop; k += step) {
            if (target.kind == Value::Kind::list) items.push_back((*target.list)[std::size_t(k)]);
            else chars += target.s[k];
        }
        return target.kind == Value::Kind::list ? Value::ofList(std::move(items)) : Value::string(chars);
    }

    Value call(const Expr& e) {
        const Expr& callee = *e.args[0];
        if (callee.kind != Expr::Kind::name) throw Error(e.line, QStringLiteral("only namespace() and raise_exception() can be called"));
        if (callee.name == QLatin1String("namespace")) {
            if (e.args.size() > 1) throw Error(e.line, QStringLiteral("namespace() takes keyword arguments only"));
            Dict d;
            for (const auto& [key, arg] : e.kwargs) d.set(key, eval(*arg));
            return Value::ofDict(std::move(d), Value::Kind::nameSpace);
        }
        if (callee.name == QLatin1String("raise_exception")) {
            const QString message = e.args.size() > 1 ? text(eval(*e.args[1])) : QString();
            throw Error(e.line, QStringLiteral("the template refused the messages: %1").arg(message));
        }
        throw Error(e.line, QStringLiteral("the function “%1” is not supported").arg(callee.name));
    }

    std::optional<QString> optionalStringArg(const Expr& e, std::size_t k) {
        if (e.args.size() <= k) return std::nullopt;
        const Value v = eval(*e.args[k]);
        if (v.kind == Value::Kind::none) return std::nullopt;
        if (v.kind != Value::Kind::string) throw Error(e.line, QStringLiteral("“%1” takes a string, not a %2").arg(e.name, kindName(v)));
        return v.s;
    }

    Value method(const Expr& e) {
        const Value target = requireDefined(eval(*e.args[0]), e.line);
        if (target.kind != Value::Kind::string)
            throw Error(e.line, QStringLiteral("a %1 has no method “%2”").arg(kindName(target), e.name));
        if (!e.kwargs.empty()) throw Error(e.line, QStringLiteral("“%1” takes no keyword arguments").arg(e.name));
        const QString& s = target.s;
        if (e.name == QLatin1String("startswith") || e.name == QLatin1String("endswith")) {
            const auto arg = optionalStringArg(e, 1);
            if (!arg) throw Error(e.line, QStringLiteral("“%1” needs a string").arg(e.name));
            return Value::boolean(e.name == QLatin1String("startswith") ? s.startsWith(*arg) : s.endsWith(*arg));
        }
        if (e.name == QLatin1String("strip")) return Value::string(stripped(s, optionalStringArg(e, 1), true, true));
        if (e.name == QLatin1String("lstrip")) return Value::string(stripped(s, optionalStringArg(e, 1), true, false));
        if (e.name == QLatin1String("rstrip")) return Value::string(stripped(s, optionalStringArg(e, 1), false, true));
        if (e.name == QLatin1String("split")) {
            const auto separator = optionalStringArg(e, 1);
            List parts;
            if (separator) {
                if (separator->isEmpty()) throw Error(e.line, QStringLiteral("“split” needs a separator that is not empty"));
                for (const QString& part : s.split(*separator)) parts.push_back(Value::string(part));
            } else {
                QString current;
                for (const QChar c : s) {
                    if (isSpace(c)) {
                        if (!current.isEmpty()) parts.push_back(Value::string(current));
                        current.clear();
                    } else {
                        current += c;
                    }
                }
                if (!current.isEmpty()) parts.push_back(Value::string(current));
            }
            return Value::ofList(std::move(parts));
        }
        throw Error(e.line, QStringLiteral("the string method “%1” is not supported").arg(e.name));
    }

    Value filter(const Expr& e) {
        const Value v = eval(*e.args[0]);
        if (e.name == QLatin1String("length") || e.name == QLatin1String("count")) {
            switch (v.kind) {
            case Value::Kind::undefined: return Value::integer(0);
            case Value::Kind::string: return Value::integer(codePointCount(v.s));
            case Value::Kind::list: return Value::integer(qint64(v.list->size()));
            case Value::Kind::dict:
            case Value::Kind::nameSpace: return Value::integer(qint64(v.dict->entries.size()));
            default: throw Error(e.line, QStringLiteral("a %1 has no length").arg(kindName(v)));
            }
        }
        if (e.name == QLatin1String("trim")) {
            if (v.kind != Value::Kind::string) return Value::string(stripped(text(v), std::nullopt, true, true));
            return Value::string(stripped(v.s, optionalStringArg(e, 1), true, true));
        }
        if (e.name == QLatin1String("string")) return Value::string(text(v));
        if (e.name == QLatin1String("tojson")) {
            int indent = 0;
            auto takeIndent = [&](const ExprPtr& arg) {
                const Value i = eval(*arg);
                if (i.kind == Value::Kind::none) return;
                if (i.kind != Value::Kind::integer) throw Error(e.line, QStringLiteral("tojson's indent must be an integer"));
                indent = int(std::clamp<qint64>(i.i, 0, 64));
            };
            if (e.args.size() > 1) takeIndent(e.args[1]);
            for (const auto& [key, arg] : e.kwargs) {
                if (key != QLatin1String("indent")) throw Error(e.line, QStringLiteral("tojson has no option “%1”").arg(key));
                takeIndent(arg);
            }
            return Value::string(json(v, indent, 0, e.line));
        }
        throw Error(e.line, QStringLiteral("the filter “%1” is not supported").arg(e.name));
    }

    bool test(const Expr& e) {
        const Value v = eval(*e.args[0]);
        if (e.name == QLatin1String("defined")) return v.kind != Value::Kind::undefined;
        if (e.name == QLatin1String("undefined")) return v.kind == Value::Kind::undefined;
        if (e.name == QLatin1String("none")) return v.kind == Value::Kind::none;
        if (e.name == QLatin1String("string")) return v.kind == Value::Kind::string;
        if (e.name == QLatin1String("true")) return v.kind == Value::Kind::boolean && v.b;
        if (e.name == QLatin1String("false")) return v.kind == Value::Kind::boolean && !v.b;
        throw Error(e.line, QStringLiteral("the test “%1” is not supported").arg(e.name));
    }

    Value binary(const Expr& e) {
        const QString& op = e.name;
        if (op == QLatin1String("and")) {
            const Value a = eval(*e.args[0]);
            return truthy(a) ? eval(*e.args[1]) : a;
        }
        if (op == QLatin1String("or")) {
            const Value a = eval(*e.args[0]);
            return truthy(a) ? a : eval(*e.args[1]);
        }
        const Value a = eval(*e.args[0]);
        const Value b = eval(*e.args[1]);
        if (op == QLatin1String("==")) return Value::boolean(equal(a, b));
        if (op == QLatin1String("!=")) return Value::boolean(!equal(a, b));
        if (op == QLatin1String("~")) return Value::string(text(a) + text(b));
        if (op == QLatin1String("in") || op == QLatin1String("not in")) {
            const bool inside = contains(requireDefined(b, e.line), a, e.line);
            return Value::boolean(op == QLatin1String("in") ? inside : !inside);
        }
        requireDefined(a, e.line);
        requireDefined(b, e.line);
        if (op == QLatin1String("<") || op == QLatin1String(">") || op == QLatin1String("<=") || op == QLatin1String(">=")) {
            int order = 0;
            if (a.isNumber() && b.isNumber()) order = a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
            else if (a.kind == Value::Kind::string && b.kind == Value::Kind::string) order = a.s.compare(b.s);
            else throw Error(e.line, QStringLiteral("a %1 and a %2 cannot be compared").arg(kindName(a), kindName(b)));
            if (op == QLatin1String("<")) return Value::boolean(order < 0);
            if (op == QLatin1String(">")) return Value::boolean(order > 0);
            if (op == QLatin1String("<=")) return Value::boolean(order <= 0);
            return Value::boolean(order >= 0);
        }
        if (op == QLatin1String("+")) {
            if (a.kind == Value::Kind::string && b.kind == Value::Kind::string) return Value::string(a.s + b.s);
            if (a.kind == Value::Kind::list && b.kind == Value::Kind::list) {
                List joined = *a.list;
                joined.insert(joined.end(), b.list->begin(), b.list->end());
                return Value::ofList(std::move(joined));
            }
        }
        if (!a.isNumber() || !b.isNumber())
            throw Error(e.line, QStringLiteral("“%1” cannot combine a %2 and a %3").arg(op, kindName(a), kindName(b)));
        const bool integers = a.kind != Value::Kind::real && b.kind != Value::Kind::real;
        const qint64 ai = a.kind == Value::Kind::boolean ? qint64(a.b) : a.i;
        const qint64 bi = b.kind == Value::Kind::boolean ? qint64(b.b) : b.i;
        if (op == QLatin1String("+")) return integers ? Value::integer(ai + bi) : Value::real(a.number() + b.number());
        if (op == QLatin1String("-")) return integers ? Value::integer(ai - bi) : Value::real(a.number() - b.number());
        if (op == QLatin1String("*")) return integers ? Value::integer(ai * bi) : Value::real(a.number() * b.number());
        if (b.number() == 0) throw Error(e.line, QStringLiteral("division by zero"));
        if (op == QLatin1String("/")) return Value::real(a.number() / b.number());
        if (op == QLatin1String("//")) {
            if (integers) {
                qint64 q = ai / bi;
                if ((ai % bi != 0) && ((ai < 0) != (bi < 0))) --q;
                return Value::integer(q);
            }
            return Value::real(std::floor(a.number() / b.number()));
        }
        // "%": the remainder takes the divisor's sign.
        if (integers) {
            qint64 r = ai % bi;
            if (r != 0 && ((r < 0) != (bi < 0))) r += bi;
            return Value::integer(r);
        }
        const double r = std::fmod(a.number(), b.number());
        return Value::real(r != 0 && ((r < 0) != (b.number() < 0)) ? r + b.number() : r);
    }

    static bool contains(const Value& container, const Value& item, int line) {
        switch (container.kind) {
        case Value::Kind::string:
            if (item.kind != Value::Kind::string) throw Error(line, QStringLiteral("only a string can be looked for in a string"));
            return container.s.contains(item.s);
        case Value::Kind::list:
            for (const Value& v : *container.list)
                if (equal(v, item)) return true;
            return false;
        case Value::Kind::dict:
        case Value::Kind::nameSpace: return item.kind == Value::Kind::string && container.dict->find(item.s);
        default: throw Error(line, QStringLiteral("nothing can be looked for in a %1").arg(kindName(container)));
        }
    }

    std::vector<QHash<QString, Value>> m_scopes;
    QString m_out;
};

}  // namespace

struct ChatTemplate::Program {
    Body body;
};

ChatTemplate::Error::Error(int line, const QString& problem)
    : TokenizerError(QStringLiteral("the chat template cannot be used (line %1): %2").arg(line).arg(problem)), m_line(line) {}

std::shared_ptr<const ChatTemplate> ChatTemplate::parse(const QString& source) {
    auto program = std::make_shared<Program>();
    program->body = StatementParser(splitTemplate(source)).parseAll();
    return std::make_shared<const ChatTemplate>(std::move(program));
}

QString ChatTemplate::render(const QVariantMap& context) const {
    Renderer renderer(context);
    renderer.run(m_program->body);
    return renderer.output();
}
