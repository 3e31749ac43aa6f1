#pragma once

#include "LocalModel/TemplateValue.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

// The parsed template: expressions and statements.
namespace ChatTemplateLanguage {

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

}  // namespace ChatTemplateLanguage
