#pragma once

#include <QList>
#include <QString>

// A small JavaScript tokenizer for colouring scripts and a re-indenter built on it. It is no
// parser: it splits the usual shapes of a transform script and never damages one.
namespace JSFormatter {

enum class TokenKind { keyword, identifier, string, number, comment, regex, punctuation, op, whitespace };

struct Token {
    QString text;  // the exact source characters
    TokenKind kind;
    bool operator==(const Token&) const = default;
};

// A token by its place in the text it came from, in UTF-16 code units.
struct Span {
    qsizetype start;
    qsizetype length;
    TokenKind kind;
    bool operator==(const Span&) const = default;
};

// Every character of the source, in order; the texts concatenated give the source back.
QList<Token> tokenize(const QString& source);
// The same tokens by place, without copying their texts.
QList<Span> spans(const QString& source);
// The re-indented source, or the source unchanged when re-indenting would change its tokens.
QString prettyPrint(const QString& source);
// The same, also giving the tokens of the text it returns (they are worked out anyway).
QString prettyPrint(const QString& source, QList<Span>* shownSpans);

}  // namespace JSFormatter

// Moved in memory when a token list grows, never copied one by one.
Q_DECLARE_TYPEINFO(JSFormatter::Token, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(JSFormatter::Span, Q_PRIMITIVE_TYPE);
