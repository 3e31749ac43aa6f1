#pragma once

#include "LocalModel/ChatTemplate.h"
#include "LocalModel/TemplateLexer.h"
#include "LocalModel/TemplateSyntax.h"

#include <vector>

// Reads one tag's tokens into an expression; the statement parser reads its keywords.
namespace ChatTemplateLanguage {

using Error = ChatTemplate::Error;

class ExpressionParser {
public:
    explicit ExpressionParser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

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

}  // namespace ChatTemplateLanguage
