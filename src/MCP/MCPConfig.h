#pragma once

#include <QString>

// The AI-tools (MCP) switch and its bearer token.
namespace MCPConfig {

inline const QString kEnabledKey = QStringLiteral("mcpEnabled");

// The stored Boolean "mcpEnabled"; false when absent or not a Boolean.
bool isEnabled();
// 32 random bytes from the system's secure source, base64url without padding (43 characters).
QString makeToken();

}  // namespace MCPConfig
