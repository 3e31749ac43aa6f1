#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

// quillory-mcp-bridge: relays newline-delimited JSON-RPC between an MCP client on standard
// input and output and Quillory's loopback MCP endpoint, whose port and token it reads from
// Quillory's discovery file. It starts Quillory once when the endpoint cannot be reached and
// answers with an error that says what to do when it still cannot.
namespace bridge {

inline constexpr const char* kBundleID = "ai.quillory.Quillory";
inline constexpr const char* kUnreachableMessage =
    "Quillory isn't running or its MCP server is off. Open Quillory and turn on AI Tools in Settings.";
inline constexpr int kTries = 40;
inline constexpr int kTryPauseMicroseconds = 200000;
inline constexpr int kRequestTimeoutSeconds = 300;

struct ServerConfig {
    int port = 0;
    std::string token;
};

struct Exchange {
    int status = 0;
    std::string data;
};

// "$XDG_DATA_HOME/Quillory/mcp.json" when XDG_DATA_HOME is set and absolute, else below HOME
// (from the password database when HOME is unset): where Quillory keeps its data.
std::string discoveryFilePath();
// The file's "port" (an integer from 1 to 65535) and "token" (a string); nullopt otherwise.
std::optional<ServerConfig> loadConfig(const std::string& path);
std::optional<ServerConfig> parseConfig(std::string_view text);

// Whether every listening socket that takes connections to 127.0.0.1 at this port belongs to
// the user, judged from the texts of /proc/net/tcp and /proc/net/tcp6 (at least one must).
bool listenerBelongsTo(std::string_view procNetTcp, std::string_view procNetTcp6, int port, uid_t uid);
// The same over this machine's own tables and the bridge's user.
bool listenerIsOurs(int port);

// One POST of the body to http://127.0.0.1:PORT/mcp; nullopt when the exchange failed.
std::optional<Exchange> post(std::string_view body, const ServerConfig& config, int timeoutSeconds);

// What an answer body becomes on standard output: the line to write (empty: nothing), or
// nullopt when the body is not Quillory's answer.
std::optional<std::string> outputLine(const Exchange& exchange);

// The error answer for a request that could not be delivered; nullopt for a line that gets
// no answer (not a JSON object, or no "id").
std::optional<std::string> jsonRPCError(std::string_view line, std::string_view message);

struct Environment {
    std::function<std::string()> discoveryPath = discoveryFilePath;
    std::function<void()> launch;                          // starts Quillory; returns once asked
    std::function<void(int microseconds)> pause;           // between tries
    std::function<bool(int port)> ownerCheck = listenerIsOurs;
    std::function<bool(const std::string& bytes)> write;   // false when the output is gone
    int timeoutSeconds = kRequestTimeoutSeconds;
};

class Bridge {
public:
    explicit Bridge(Environment env);

    // One input line without its terminator; false when writing the answer failed.
    bool handleLine(const std::string& line);
    // Reads lines from the descriptor until it ends (or the output is gone); the exit status.
    int run(int inputFd);

    bool didAttemptLaunch() const { return m_didAttemptLaunch; }

private:
    std::optional<std::string> attempt(const std::string& body);

    Environment m_env;
    bool m_didAttemptLaunch = false;
};

// Writes every byte to the descriptor, retrying short and interrupted writes.
bool writeAll(int fd, std::string_view bytes);

}  // namespace bridge
