#include "MCP/MCPRequestIDRewriter.h"

#include "MCP/MCPStatelessTransport.h"

std::optional<QString> MCPRequestIDRewriter::rewrite(nlohmann::json& message) {
    const nlohmann::json* id = MCPStatelessTransport::requestID(message);
    if (!id) return std::nullopt;
    QMutexLocker lock(&m_mutex);
    const QString token = QStringLiteral("quillory-req-%1").arg(++m_counter);
    m_originalIDs.insert(token, *id);
    message["id"] = token.toStdString();
    return token;
}

void MCPRequestIDRewriter::restore(nlohmann::json& reply, const std::optional<QString>& token) {
    if (!token) return;
    nlohmann::json original;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_originalIDs.find(*token);
        if (it == m_originalIDs.end()) return;
        original = it.value();
        m_originalIDs.erase(it);
    }
    if (reply.is_object() && reply.contains("id")) reply["id"] = std::move(original);
}
