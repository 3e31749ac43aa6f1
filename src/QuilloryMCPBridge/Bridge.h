#pragma once

#include "RequestIDScanner.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

// quillory-mcp-bridge: relays newline-delimited JSON-RPC between an MCP client on standard
// input and output and Quillory's loopback MCP endpoint, whose port and token it reads from
// Quillory's discovery file. It starts Quillory once when the endpoint cannot be reached and
// answers with an error that says what to do when it still cannot. A line or an answer longer
// than Quillory takes is never held whole: it is answered with an error instead.
namespace bridge {

inline constexpr const char* kBundleID = "ai.quillory.Quillory";
inline constexpr const char* kUnreachableMessage =
    "Quillory isn't running or its MCP server is off. Open Quillory and turn on AI Tools in Settings.";
// While Quillory runs but its keyring has not handed it the token yet (a password prompt open).
inline constexpr const char* kWaitingForKeyringMessage =
    "Quillory is waiting for its keyring to be unlocked: answer the keyring's password prompt, then try again";
inline constexpr int kTries = 40;
inline constexpr int kTryPauseMicroseconds = 200000;
inline constexpr int kRequestTimeoutSeconds = 300;
// Quillory takes requests of at most 16 MiB, head and body together, and answers "too large"
// above that: no longer line can get through, so none is kept.
inline constexpr size_t kLargestRequest = 16 * 1024 * 1024;
inline constexpr size_t kLargestLine = kLargestRequest;
// Its answers are held whole before they are written: the same bound, with room for the head.
inline constexpr size_t kLargestReply = kLargestRequest + 64 * 1024;
inline constexpr const char* kTooLargeMessage = "This request is too large for Quillory: it takes at most 16 MiB.";
inline constexpr const char* kReplyTooLargeMessage = "Quillory's answer is larger than 16 MiB, too large to pass on.";

struct ServerConfig {
    int port = 0;
    std::string token;
};

struct Exchange {
    int status = 0;
    std::string data;
    bool tooLarge = false;  // the answer passed kLargestReply and was not kept
};

// "$XDG_DATA_HOME/Quillory/mcp.json" when XDG_DATA_HOME is set and absolute, else below HOME
// (from the password database when HOME is unset): where Quillory keeps its data.
std::string discoveryFilePath();
// The file's "port" (an integer from 1 to 65535) and "token" (a string); nullopt otherwise.
std::optional<ServerConfig> loadConfig(const std::string& path);
std::optional<ServerConfig> parseConfig(std::string_view text);
// Whether the file's "state" is "waitingForKeyring", written by a process that still runs (its
// "pid"): a state left behind by a Quillory that ended says nothing.
bool saysWaitingForKeyring(std::string_view text, const std::function<bool(long long pid)>& running);
// Whether a process of that id exists.
bool processRuns(long long pid);

// Whether every listening socket that takes connections to 127.0.0.1 at this port belongs to
// the user, judged from the texts of /proc/net/tcp and /proc/net/tcp6 (at least one must).
bool listenerBelongsTo(std::string_view procNetTcp, std::string_view procNetTcp6, int port, uid_t uid);
// The same over this machine's own tables and the bridge's user.
bool listenerIsOurs(int port);

// One POST of the body to http://127.0.0.1:PORT/mcp; nullopt when no answer came (the
// connection failed, broke or timed out first). An answer that comes before the whole body
// has gone, as a refusal does, is the exchange's answer.
std::optional<Exchange> post(std::string_view body, const ServerConfig& config, int timeoutSeconds);

// What the answer to the request line becomes on standard output: nothing (empty) for 202 and
// for an empty body; the body as it came followed by LF, whatever its status or content; the
// error answer that says so for a body too large to keep or a 413 refusal of the request
// (nothing for a line that gets no answer).
std::string outputLine(const Exchange& exchange, std::string_view line);

// The error answer for a request that could not be delivered; nullopt for a line that gets
// no answer (not a JSON object, or no "id").
std::optional<std::string> jsonRPCError(std::string_view line, std::string_view message);
// The same for a line that was too long to keep, of which only the scan is left: with its id
// when that was seen, with a null id when it cannot be known, and nullopt for an object that
// ended without an id.
std::optional<std::string> jsonRPCError(const RequestIDScanner& scanned, std::string_view message);

// What the bridge reaches the outside through; main() hands in the real ones (discoveryFilePath,
// listenerIsOurs, processRuns, ...), a test its own. Every callable has to be there.
struct Environment {
    std::function<std::string()> discoveryPath;            // where the running program's address is
    std::function<void()> launch;                          // starts Quillory; returns once asked
    std::function<void(int microseconds)> pause;           // between tries
    std::function<bool(int port)> ownerCheck;              // whether the listener is this user's
    std::function<bool(long long pid)> processRuns;
    std::function<bool(const std::string& bytes)> write;   // false when the output is gone
    int timeoutSeconds = kRequestTimeoutSeconds;
};

class Bridge {
public:
    explicit Bridge(Environment env);

    // One input line without its terminator; false when writing the answer failed.
    bool handleLine(std::string_view line);
    // One line that was too long to keep: answered "too large" without a POST.
    bool handleCutLine(const RequestIDScanner& scanned);
    // Reads lines from the descriptor until it ends (or the output is gone); the exit status.
    int run(int inputFd);

    bool didAttemptLaunch() const { return m_didAttemptLaunch; }

private:
    // One read of the discovery file and, when it names the server, one POST.
    struct Attempt {
        std::optional<Exchange> exchange;
        bool waitingForKeyring = false;
    };
    Attempt attempt(std::string_view body);

    Environment m_env;
    bool m_didAttemptLaunch = false;
};

// Writes every byte to the descriptor, retrying short and interrupted writes.
bool writeAll(int fd, std::string_view bytes);

}  // namespace bridge
