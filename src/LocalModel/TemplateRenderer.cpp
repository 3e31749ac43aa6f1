#include "LocalModel/TemplateRenderer.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace ChatTemplateLanguage {

using Error = ChatTemplate::Error;

namespace {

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

QString render(const Body& body, const QVariantMap& context) {
    Renderer renderer(context);
    renderer.run(body);
    return renderer.output();
}

}  // namespace ChatTemplateLanguage
