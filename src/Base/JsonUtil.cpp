#include "Base/JsonUtil.h"

#include "Base/UTC.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace JsonUtil {

double toReferenceSeconds(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

bool isStorableDate(double seconds) {
    // Milliseconds a double holds exactly: such a date is written back as the number it was read as.
    constexpr double kLargest = 9007199254740992.0;  // 2^53
    const double ms = (seconds + kReferenceDateOffset) * 1000.0;
    return std::isfinite(ms) && std::fabs(ms) <= kLargest;
}

QDateTime fromReferenceSeconds(double seconds) {
    if (!isStorableDate(seconds)) return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + kReferenceDateOffset) * 1000.0)), kUTC);
}

QString uuidString(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> parseUuid(const QString& text) {
    const QUuid u = QUuid::fromString(text.trimmed());
    if (u.isNull()) return std::nullopt;
    return u;
}

QUuid newUuid() { return QUuid::createUuid(); }

std::string str(const QString& s) { return s.toStdString(); }
QString qstr(const std::string& s) { return QString::fromStdString(s); }

std::optional<QString> string(const nlohmann::json& o, const char* key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<double> number(const nlohmann::json& o, const char* key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<qint64> integer(const nlohmann::json& o, const char* key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (std::floor(d) != d) return std::nullopt;
        return qint64(d);
    }
    return it->get<qint64>();
}

std::optional<bool> boolean(const nlohmann::json& o, const char* key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(key);
    if (it == o.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<QDateTime> date(const nlohmann::json& o, const char* key) {
    const auto n = number(o, key);
    if (!n || !isStorableDate(*n)) return std::nullopt;
    return fromReferenceSeconds(*n);
}

int nestingDepth(const QByteArray& bytes, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if (c == ']' || c == '}') --depth;
    }
    return deepest;
}

nlohmann::json parse(const QByteArray& bytes) {
    if (nestingDepth(bytes) > kMaxNesting) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

nlohmann::ordered_json parseOrdered(const QByteArray& bytes) {
    if (nestingDepth(bytes) > kMaxNesting) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

QByteArray dump(const nlohmann::json& value, int indent) {
    return QByteArray::fromStdString(value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

QByteArray dump(const nlohmann::ordered_json& value, int indent) {
    return QByteArray::fromStdString(value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace JsonUtil
