#pragma once

#include "Actions/JSFormatter.h"
#include "Settings/ScriptHighlighter.h"

#include <QList>
#include <QString>

// The first, plain forms of the script tokenizer, re-indenter and colouring: one character list,
// a string per token, a second pass for everything. The program's faster forms must give
// exactly what these give.
namespace ReferenceJSFormatter {

using Highlighted = ScriptHighlighter::Highlighted;

QList<JSFormatter::Token> tokenize(const QString& source);
QString prettyPrint(const QString& source);
QString prettyPrint(const QString& source, QList<JSFormatter::Token>* shownTokens);
Highlighted colour(const QString& script);

}  // namespace ReferenceJSFormatter
