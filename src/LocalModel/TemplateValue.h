#pragma once

#include "LocalModel/ChatTemplate.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The values a chat template computes with, and what the language does with them: truth,
// text, JSON, equality.
namespace ChatTemplateLanguage {

using Error = ChatTemplate::Error;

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

QString kindName(const Value& v);
Value fromVariant(const QVariant& v);
bool truthy(const Value& v);
// The text a value renders as; `nested` quotes strings, as inside a list or dictionary.
QString text(const Value& v, bool nested = false);
// The JSON form ("tojson"), indented by `indent` spaces when positive; `line` names the
// template line in an error.
QString json(const Value& v, int indent, int depth, int line);
bool equal(const Value& a, const Value& b);
// White space as the template language's string methods see it (also the separators 0x1C–0x1F).
bool isSpace(QChar c);
// `s` without the given characters (white space when none) at the chosen ends.
QString stripped(const QString& s, const std::optional<QString>& chars, bool left, bool right);
qsizetype codePointCount(const QString& s);

}  // namespace ChatTemplateLanguage
