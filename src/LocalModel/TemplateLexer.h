#pragma once

#include <QString>

#include <vector>

// A chat template's source cut into pieces (text and tags, white-space control applied) and
// an expression cut into tokens.
namespace ChatTemplateLanguage {

struct Token {
    enum class Kind { name, string, integer, real, op, end } kind = Kind::end;
    QString text;
    qint64 i = 0;
    double f = 0;
    int line = 0;
};

std::vector<Token> lexExpression(const QString& src, int line);

// The template split into text and tags, white-space control applied.
struct Piece {
    enum class Kind { text, expression, statement } kind;
    QString content;
    int line;
};

std::vector<Piece> splitTemplate(const QString& src);

}  // namespace ChatTemplateLanguage
