#include "LocalModel/TemplateValue.h"

#include <QStringList>

#include <charconv>
#include <cmath>

namespace ChatTemplateLanguage {

using Error = ChatTemplate::Error;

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

QString text(const Value& v, bool nested) {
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

}  // namespace ChatTemplateLanguage
