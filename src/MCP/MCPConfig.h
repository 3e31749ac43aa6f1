#pragma once

#include "Base/ProductInfo.h"
#include "Platform/Keychain.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <optional>

class UserDefaults;

// The AI-tools (MCP) server's small pieces of configuration: the switch, the bearer token,
// the support folder, the discovery file "mcp.json" and the client configuration snippet.
namespace MCPConfig {

inline const QString kEnabledKey = QStringLiteral("mcpEnabled");  // StoredSettings::Key::mcpEnabled
// Where earlier versions kept the token; read once to take it over.
inline const QString kLegacyTokenKey = QStringLiteral("mcpAuthToken");
inline const QString kKeychainService = QString::fromLatin1(ProductInfo::kProgramID);
inline const QString kKeychainAccount = QStringLiteral("mcp-token");
inline const QString kDiscoveryFileName = QStringLiteral("mcp.json");
inline const QString kBridgeName = QStringLiteral("quillory-mcp-bridge");
// The discovery file's "state" while the server waits for the keyring to hand it the token:
// no port yet. Readers that know only "port" and "token" see no server, as before.
inline const QString kWaitingForKeyringState = QStringLiteral("waitingForKeyring");

// Fills the buffer with secure random bytes; false when not all of them came.
using RandomFill = std::function<bool(unsigned char* bytes, std::size_t count)>;
// getrandom(2), retried for interrupted and short reads.
bool systemRandomFill(unsigned char* bytes, std::size_t count);

// The stored Boolean "mcpEnabled"; false when absent or not a Boolean.
bool isEnabled(const UserDefaults& defaults);

// 32 random bytes in base64url without padding (43 characters); nullopt when the random
// source could not give them all (there is no weaker fallback).
std::optional<QString> makeToken(const RandomFill& fill);

// The bearer token: the keychain's when present and not empty; else the one earlier versions
// kept under "mcpAuthToken" (moved into the keychain, the key removed); else a new one, stored.
// No token, with the reason, when the keychain cannot be read or no token can be made.
QCoro::Task<Keychain::Result> token(Keychain& keychain, UserDefaults& defaults, RandomFill fill);
// Makes and stores a new token; no token, with the reason, when that fails.
QCoro::Task<Keychain::Result> regenerateToken(Keychain& keychain, RandomFill fill);

// Quillory's support folder (not created here).
QString baseURL();
QString discoveryFilePath();

// Writes "mcp.json" ({"port", "token", "url"}) owner-only and atomically; logs and returns
// false when it cannot, and then publishes nothing.
bool writeDiscoveryFile(quint16 port, const QString& token);
// Writes "mcp.json" as {"state": "waitingForKeyring", "pid": this process}, the same way: the
// bridge tells its client to answer the keyring's prompt instead of "not running".
bool writeWaitingForKeyring();
// Deletes "mcp.json"; a missing file or a failure is ignored.
void removeDiscoveryFile();

// No Linux counterpart of the companion app's install location exists.
bool zentokInstalled();

// The bridge that came with this program (beside it in the build folder and in bin/).
QString bridgePath();
// {"mcpServers": {"Quillory": {"command": bridge path}}}, pretty-printed with sorted keys; with
// an "env" naming XDG_DATA_HOME when that points somewhere other than the default folder, so
// the bridge, started with a minimal environment, looks where the discovery file is.
QString claudeDesktopConfigJSON();
QString claudeDesktopConfigJSON(const QString& bridge, const QString& dataHome, const QString& home);

}  // namespace MCPConfig
