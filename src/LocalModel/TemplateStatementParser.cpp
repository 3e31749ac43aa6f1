#include "LocalModel/TemplateStatementParser.h"

#include "LocalModel/TemplateExpressionParser.h"

namespace ChatTemplateLanguage {

using Error = ChatTemplate::Error;

namespace {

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
                ExpressionParser parser(lexExpression(p.content, p.line));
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
    ExpressionParser tagParser(const QString& word) {
        const Piece& p = m_pieces[m_pos++];
        ExpressionParser parser(lexExpression(p.content, p.line));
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
        ExpressionParser head = tagParser(QStringLiteral("if"));
        ExprPtr condition = head.expression();
        head.expectEnd();
        const QStringList stops{QStringLiteral("elif"), QStringLiteral("else"), QStringLiteral("endif")};
        while (true) {
            Body body = block(stops);
            if (m_pos >= m_pieces.size() || !stops.contains(m_stopWord)) throw Error(line, QStringLiteral("this “if” has no “endif”"));
            s->branches.emplace_back(condition, std::move(body));
            if (m_stopWord == QLatin1String("elif")) {
                ExpressionParser p = tagParser(QStringLiteral("elif"));
                condition = p.expression();
                p.expectEnd();
                continue;
            }
            if (m_stopWord == QLatin1String("else")) {
                ExpressionParser p = tagParser(QStringLiteral("else"));
                p.expectEnd();
                s->body = block({QStringLiteral("endif")});
                expectStop(QStringLiteral("endif"), line);
            }
            ExpressionParser end = tagParser(QStringLiteral("endif"));
            end.expectEnd();
            return s;
        }
    }

    std::shared_ptr<const Stmt> forLoop() {
        const int line = m_pieces[m_pos].line;
        auto s = std::make_shared<Stmt>(Stmt::Kind::forLoop, line);
        ExpressionParser head = tagParser(QStringLiteral("for"));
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
        ExpressionParser end = tagParser(QStringLiteral("endfor"));
        end.expectEnd();
        return s;
    }

    std::shared_ptr<const Stmt> assignment() {
        const int line = m_pieces[m_pos].line;
        auto s = std::make_shared<Stmt>(Stmt::Kind::assign, line);
        ExpressionParser p = tagParser(QStringLiteral("set"));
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

}  // namespace

Body parseStatements(std::vector<Piece> pieces) { return StatementParser(std::move(pieces)).parseAll(); }

}  // namespace ChatTemplateLanguage
