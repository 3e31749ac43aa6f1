#include "MCP/MCPRequestIDRewriter.h"

namespace {
std::optional<QByteArray> encode(const nlohmann::json& object) {
    try {
        return QByteArray::fromStdString(object.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}
}  // namespace

MCPRequestIDRewriter::Rewritten MCPRequestIDRewriter::rewrite(const std::optional<QByteArray>& body) {
    if (!body) return {};
    nlohmann::json object = nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return {body, std::nullopt};
    const auto method = object.find("method");
    const auto id = object.find("id");
    if (method == object.end() || !method->is_string() || id == object.end() || id->is_null())
        return {body, std::nullopt};
    const nlohmann::json original = *id;
    QMutexLocker lock(&m_mutex);
    const QString token = QStringLiteral("quillory-req-%1").arg(m_counter + 1);
    object["id"] = token.toStdString();
    const std::optional<QByteArray> bytes = encode(object);
    if (!bytes) return {body, std::nullopt};
    ++m_counter;
    m_originalIDs.insert(token, original);
    return {bytes, token};
}

std::optional<QByteArray> MCPRequestIDRewriter::restore(const std::optional<QByteArray>& body,
                                                        const std::optional<QString>& token) {
    if (!token) return body;
    nlohmann::json original;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_originalIDs.find(*token);
        if (it == m_originalIDs.end()) return body;
        original = it.value();
        m_originalIDs.erase(it);
    }
    if (!body) return std::nullopt;
    nlohmann::json object = nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
    if (object.is_discarded() || !object.is_object() || !object.contains("id")) return body;
    object["id"] = original;
    const std::optional<QByteArray> bytes = encode(object);
    return bytes ? bytes : body;
}
