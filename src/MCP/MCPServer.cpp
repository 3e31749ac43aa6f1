#include "MCP/MCPServer.h"

QCoro::Task<> MCPServer::start() {
    if (m_running) co_return;
    m_log.error(QStringLiteral("The AI tools server isn’t available in this version of Quillory yet"));
    co_return;
}

QCoro::Task<> MCPServer::stop() {
    ++m_generation;
    m_running = false;
    co_return;
}
