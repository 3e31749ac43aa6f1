#include "Platform/UserDefaults.h"

#include "Platform/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/JsonUtil.h"
#include "Base/StoreFile.h"
#include "Platform/Logger.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaType>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {
// Data has no JSON form of its own; it is kept as {"$data": base64}.
constexpr const char* kDataTag = "$data";

json toJsonValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: return json(static_cast<std::int64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: return json(static_cast<std::int64_t>(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return json(v.toDouble());
    case QMetaType::QByteArray: return json{{kDataTag, v.toByteArray().toBase64().toStdString()}};
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        json a = json::array();
        for (const QVariant& e : v.toList()) a.push_back(toJsonValue(e));
        return a;
    }
    case QMetaType::QVariantMap: {
        json o = json::object();
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) o[it.key().toStdString()] = toJsonValue(it.value());
        return o;
    }
    case QMetaType::QVariantHash: {
        json o = json::object();
        const QVariantHash m = v.toHash();
        for (auto it = m.begin(); it != m.end(); ++it) o[it.key().toStdString()] = toJsonValue(it.value());
        return o;
    }
    default: return json(v.toString().toStdString());
    }
}

QVariant fromJsonValue(const json& j) {
    switch (j.type()) {
    case json::value_t::boolean: return j.get<bool>();
    case json::value_t::number_integer: return QVariant::fromValue<qint64>(j.get<std::int64_t>());
    case json::value_t::number_unsigned: return QVariant::fromValue<qint64>(static_cast<qint64>(j.get<std::uint64_t>()));
    case json::value_t::number_float: return j.get<double>();
    case json::value_t::string: return QString::fromStdString(j.get<std::string>());
    case json::value_t::array: {
        QVariantList list;
        for (const json& e : j) list.append(fromJsonValue(e));
        return list;
    }
    case json::value_t::object: {
        if (j.size() == 1 && j.contains(kDataTag) && j[kDataTag].is_string())
            return QByteArray::fromBase64(QByteArray::fromStdString(j[kDataTag].get<std::string>()));
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it) map.insert(QString::fromStdString(it.key()), fromJsonValue(it.value()));
        return map;
    }
    default: return {};
    }
}

QVariant normalized(const QVariant& v) {
    // Store integers as qint64 and string lists as variant lists, so readers see one type each.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return QVariant::fromValue<qint64>(v.toLongLong());
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : v.toStringList()) list.append(s);
        return list;
    }
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash h = v.toHash();
        for (auto it = h.begin(); it != h.end(); ++it) map.insert(it.key(), normalized(it.value()));
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& e : v.toList()) list.append(normalized(e));
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) map.insert(it.key(), normalized(it.value()));
        return map;
    }
    default: return v;
    }
}

bool isNumber(const QVariant& v) {
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double;
}
}  // namespace

UserDefaults::UserDefaults(const QString& path, QObject* parent) : QObject(parent), m_path(path) {
    if (!m_path.isEmpty()) load();
}

QString UserDefaults::standardPath() { return AppPaths::configFolder() + QStringLiteral("/defaults.json"); }

std::unique_ptr<UserDefaults> UserDefaults::legacy() {
    auto store = std::make_unique<UserDefaults>(QString());
    store->m_path = AppPaths::legacyConfigFolder() + QStringLiteral("/defaults.json");
    store->m_readOnly = true;  // the former product's settings are only ever read
    store->load();
    return store;
}

void UserDefaults::load() {
    StoreFile file(m_path, m_path + QStringLiteral(".corrupt.json"));
    if (m_readOnly) file.leaveLeftovers();
    bool readable = false;
    const std::optional<QByteArray> bytes = file.read(&readable);
    if (const QString note = file.leftoversNote(); !note.isEmpty()) Logger(QStringLiteral("defaults")).info(note);
    if (!bytes) return;
    if (!readable) {
        // There but not openable: nothing can be copied aside, so it is never saved over.
        m_savesBlocked = true;
        return;
    }
    if (bytes->trimmed().isEmpty()) return;
    const json j = JsonUtil::parse(*bytes);
    if (!j.is_object()) {
        // Keep the damaged file for inspection; without a copy it is never saved over.
        if (!file.setAside(*bytes)) m_savesBlocked = true;
        return;
    }
    const QVariant all = fromJsonValue(j);
    m_values = all.toMap();
}

QByteArray UserDefaults::toJson() const {
    json o = json::object();
    for (auto it = m_values.begin(); it != m_values.end(); ++it) o[it.key().toStdString()] = toJsonValue(it.value());
    return QByteArray::fromStdString(o.dump(2));
}

void UserDefaults::save() const {
    if (m_path.isEmpty() || m_readOnly || m_savesBlocked) return;
    AtomicFile::write(m_path, toJson());
}

bool UserDefaults::contains(const QString& key) const { return m_values.contains(key); }

QVariant UserDefaults::value(const QString& key) const { return m_values.value(key); }

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    if (isNumber(v)) return v.toString();
    return std::nullopt;
}

bool UserDefaults::boolean(const QString& key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (isNumber(v)) return v.toDouble() != 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes")) return true;
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        return ok && n != 0;
    }
    return false;
}

qint64 UserDefaults::integer(const QString& key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() == QMetaType::LongLong) return v.toLongLong();
    if (v.typeId() == QMetaType::Double) return static_cast<qint64>(v.toDouble());
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? static_cast<qint64>(d) : 0;
    }
    return 0;
}

double UserDefaults::real(const QString& key) const {
    const QVariant v = m_values.value(key);
    if (isNumber(v)) return v.toDouble();
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    return 0;
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() == QMetaType::QVariantList) return v.toList();
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const {
    const auto list = array(key);
    if (!list) return std::nullopt;
    QStringList out;
    for (const QVariant& e : *list) {
        if (e.typeId() != QMetaType::QString) return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
    return std::nullopt;
}

std::optional<QVariantMap> UserDefaults::integerDictionary(const QString& key) const {
    const auto dict = dictionary(key);
    if (!dict) return std::nullopt;
    for (const QVariant& v : *dict) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: break;
        default: return std::nullopt;
        }
    }
    return dict;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return std::nullopt;
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    m_values.insert(key, normalized(value));
    save();
    Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString& key) {
    if (!m_values.remove(key)) return;
    save();
    Q_EMIT valueChanged(key);
}

QStringList UserDefaults::keys() const { return m_values.keys(); }
