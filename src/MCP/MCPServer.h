#pragma once

#include "Platform/Logger.h"

#include <qcoro/qcorotask.h>

// The loopback MCP server for AI tools. The server itself is not part of this build yet:
// start() logs that in a sentence and the server stays stopped.
class MCPServer {
public:
    QCoro::Task<> start();
    QCoro::Task<> stop();

    bool isRunning() const { return m_running; }
    int generation() const { return m_generation; }

private:
    Logger m_log{QStringLiteral("mcp")};
    bool m_running = false;
    int m_generation = 0;
};
