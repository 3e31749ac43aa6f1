#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

// The stored-file conventions: dates as seconds since 2001-01-01 00:00:00 UTC (with
// fraction), UUIDs as upper-case canonical text, absent optional values left out,
// unknown keys ignored by readers.
namespace JsonUtil {

// 978307200 seconds after the Unix epoch.
constexpr double kReferenceDateOffset = 978307200.0;

double toReferenceSeconds(const QDateTime& date);
// Whether a stored date can be carried: finite, and within ±2^53 ms of the Unix epoch (about
// 285,000 years), where it is kept to the millisecond and written back as it was read.
bool isStorableDate(double seconds);
// An invalid date for seconds that are not storable.
QDateTime fromReferenceSeconds(double seconds);

QString uuidString(const QUuid& uuid);            // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
std::optional<QUuid> parseUuid(const QString& text);  // accepts either case, no braces needed
QUuid newUuid();

std::string str(const QString& s);
QString qstr(const std::string& s);

// Readers: absent or mistyped keys give nullopt.
std::optional<QString> string(const nlohmann::json& object, const char* key);
std::optional<double> number(const nlohmann::json& object, const char* key);
std::optional<qint64> integer(const nlohmann::json& object, const char* key);
std::optional<bool> boolean(const nlohmann::json& object, const char* key);
std::optional<QDateTime> date(const nlohmann::json& object, const char* key);

// Deeper nesting than this is not a stored file of ours: it reads as malformed, so nothing
// recurses that deep over it.
constexpr int kMaxNesting = 512;
// How deeply arrays and objects nest in JSON text (brackets inside strings do not count);
// stops counting once past `limit`.
int nestingDepth(const QByteArray& bytes, int limit = kMaxNesting);

// Parses without throwing; a discarded value on malformed input, or input nested deeper than kMaxNesting.
nlohmann::json parse(const QByteArray& bytes);
nlohmann::ordered_json parseOrdered(const QByteArray& bytes);
QByteArray dump(const nlohmann::json& value, int indent = -1);
QByteArray dump(const nlohmann::ordered_json& value, int indent = -1);

}  // namespace JsonUtil
