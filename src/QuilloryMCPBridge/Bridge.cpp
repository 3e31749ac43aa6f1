#include "Bridge.h"

#include "LineReader.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <limits>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace bridge {

namespace {

using Clock = std::chrono::steady_clock;

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string readWhole(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *ok = false;
        return {};
    }
    std::ostringstream out;
    out << in.rdbuf();
    *ok = !in.bad();
    return out.str();
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

// Waits until the descriptor is ready for the events or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ms = remainingMs(deadline);
        if (ms == 0) return false;
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The status and body of a whole reply; nullopt while the reply is not complete.
struct Parsed {
    int status = 0;
    std::optional<size_t> contentLength;
    size_t bodyStart = 0;
};

std::optional<Parsed> parseHead(const std::string& buffer) {
    const size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    Parsed p;
    p.bodyStart = end + 4;
    std::string_view head(buffer.data(), end);
    const size_t lineEnd = head.find("\r\n");
    const std::string_view status = head.substr(0, lineEnd);
    // "HTTP/1.1 200 OK": anything else is not an HTTP reply, whose status counts as 0.
    if (status.rfind("HTTP/", 0) == 0) {
        const size_t space = status.find(' ');
        if (space != std::string_view::npos) p.status = std::atoi(std::string(status.substr(space + 1, 3)).c_str());
    }
    size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        if (next == std::string_view::npos) next = head.size();
        const std::string_view line = head.substr(pos, next - pos);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && iequals(trim(line.substr(0, colon)), "content-length")) {
            const std::string value(trim(line.substr(colon + 1)));
            char* endp = nullptr;
            errno = 0;
            const unsigned long long n = std::strtoull(value.c_str(), &endp, 10);
            if (errno == 0 && endp && *endp == '\0' && !value.empty()) p.contentLength = size_t(n);
        }
        pos = next + 2;
    }
    return p;
}

enum class Sending { Done, Answered, TimedOut };

// Sends the bytes unless the server answers or goes first: a server that refuses a request
// answers before it has read it all and then stops reading. Whether an answer came is for
// the reading that follows to find out.
Sending sendUntilAnswered(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT | POLLIN, 0};
            const int ms = remainingMs(deadline);
            if (ms == 0) return Sending::TimedOut;
            const int ready = ::poll(&p, 1, ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return Sending::TimedOut;
            if (p.revents == POLLOUT) continue;
        }
        return Sending::Answered;
    }
    return Sending::Done;
}

// One listening socket at the port: when it takes connections to 127.0.0.1, it must be the
// user's. Addresses in the kernel tables' text form ("0100007F" is 127.0.0.1).
void judge(bool ipv6, const std::string& address, uid_t owner, uid_t uid, bool* found, bool* foreign) {
    // Any address, or 127.0.0.1 itself (in IPv6, mapped).
    const bool takesLoopback = ipv6 ? (address == "00000000000000000000000000000000" ||
                                       address == "0000000000000000FFFF00000100007F")
                                    : (address == "0100007F" || address == "00000000");
    if (!takesLoopback) return;
    *found = true;
    if (owner != uid) *foreign = true;
}

// One table of /proc/net/tcp or tcp6.
void scanTable(std::string_view table, int port, uid_t uid, bool ipv6, bool* found, bool* foreign) {
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    size_t pos = table.find('\n');  // the header line
    while (pos != std::string_view::npos && pos + 1 < table.size()) {
        const size_t start = pos + 1;
        pos = table.find('\n', start);
        std::istringstream line(std::string(table.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start)));
        std::string slot, local, remote, state, queues, timer, retransmits, owner;
        if (!(line >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner)) continue;
        if (state != "0A") continue;  // listening
        const size_t colon = local.find(':');
        if (colon == std::string::npos || local.substr(colon + 1) != portHex) continue;
        judge(ipv6, local.substr(0, colon), uid_t(std::strtoul(owner.c_str(), nullptr, 10)), uid, found, foreign);
    }
}

// The listening sockets straight from the kernel (sock_diag): only listeners are dumped, so
// this stays quick on a machine with thousands of connections. False when it cannot ask.
bool scanListeners(int family, int port, uid_t uid, bool* found, bool* foreign) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = uint8_t(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << 10;  // TCP_LISTEN
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) return false;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        int n = int(got);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_type == NLMSG_DONE) return true;
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            const auto* entry = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (ntohs(entry->id.idiag_sport) != port) continue;
            char text[40] = {0};
            const int words = entry->idiag_family == AF_INET6 ? 4 : 1;
            for (int i = 0; i < words; ++i) std::snprintf(text + 8 * i, 9, "%08X", entry->id.idiag_src[i]);
            judge(entry->idiag_family == AF_INET6, text, uid_t(entry->idiag_uid), uid, found, foreign);
        }
    }
}

}  // namespace

std::string discoveryFilePath() {
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        base = data;
    else
        base = homeFolder() + "/.local/share";
    return base + "/Quillory/mcp.json";
}

std::optional<ServerConfig> parseConfig(std::string_view text) {
    const nlohmann::json file = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (file.is_discarded() || !file.is_object()) return std::nullopt;
    const auto port = file.find("port");
    const auto token = file.find("token");
    if (port == file.end() || token == file.end() || !token->is_string() || !port->is_number_integer())
        return std::nullopt;
    // Only a real port: anything cast into one could send the token to another program.
    std::int64_t number = 0;
    if (port->is_number_unsigned()) {
        const std::uint64_t u = port->get<std::uint64_t>();
        if (u > 65535) return std::nullopt;
        number = std::int64_t(u);
    } else {
        number = port->get<std::int64_t>();
    }
    if (number < 1 || number > 65535) return std::nullopt;
    return ServerConfig{int(number), token->get<std::string>()};
}

bool saysWaitingForKeyring(std::string_view text, const std::function<bool(long long pid)>& running) {
    const nlohmann::json file = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (file.is_discarded() || !file.is_object()) return false;
    const auto state = file.find("state");
    const auto pid = file.find("pid");
    if (state == file.end() || !state->is_string() || *state != "waitingForKeyring") return false;
    if (pid == file.end() || !pid->is_number_integer()) return false;
    const long long number = pid->get<long long>();
    return number > 0 && running && running(number);
}

bool processRuns(long long pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

std::optional<ServerConfig> loadConfig(const std::string& path) {
    bool ok = false;
    const std::string text = readWhole(path, &ok);
    if (!ok) return std::nullopt;
    return parseConfig(text);
}

bool listenerBelongsTo(std::string_view procNetTcp, std::string_view procNetTcp6, int port, uid_t uid) {
    bool found = false, foreign = false;
    scanTable(procNetTcp, port, uid, false, &found, &foreign);
    scanTable(procNetTcp6, port, uid, true, &found, &foreign);
    return found && !foreign;
}

bool listenerIsOurs(int port) {
    bool found = false, foreign = false;
    if (scanListeners(AF_INET, port, ::geteuid(), &found, &foreign) &&
        scanListeners(AF_INET6, port, ::geteuid(), &found, &foreign))
        return found && !foreign;
    bool ok4 = false, ok6 = false;
    const std::string tcp = readWhole("/proc/net/tcp", &ok4);
    const std::string tcp6 = readWhole("/proc/net/tcp6", &ok6);
    return ok4 && listenerBelongsTo(tcp, ok6 ? tcp6 : std::string(), port, ::geteuid());
}

std::optional<Exchange> post(std::string_view body, const ServerConfig& config, int timeoutSeconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(config.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !waitFor(fd, POLLOUT, deadline)) return std::nullopt;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return std::nullopt;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(config.port) +
                             "\r\nContent-Type: application/json\r\nAccept: application/json\r\nAuthorization: Bearer " +
                             config.token + "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    // The body goes out from where it is: a long one is not copied behind the head.
    Sending sending = sendUntilAnswered(fd, head, deadline);
    if (sending == Sending::Done) sending = sendUntilAnswered(fd, body, deadline);
    if (sending == Sending::TimedOut) return std::nullopt;

    std::string buffer;
    std::optional<Parsed> reply;
    char chunk[65536];
    for (;;) {
        if (!reply) reply = parseHead(buffer);
        if (reply && reply->contentLength) {
            const size_t length = *reply->contentLength;
            if (reply->bodyStart > kLargestReply || length > kLargestReply - reply->bodyStart)
                return Exchange{reply->status, {}, true};
            if (buffer.size() - reply->bodyStart >= length) {
                buffer.erase(0, reply->bodyStart);
                buffer.resize(length);
                return Exchange{reply->status, std::move(buffer)};
            }
            buffer.reserve(reply->bodyStart + length);
        }
        if (buffer.size() > kLargestReply) return Exchange{reply ? reply->status : 0, {}, true};
        if (!waitFor(fd, POLLIN, deadline)) return std::nullopt;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, size_t(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // A reset after the answer, as when the server did not read all that was sent, ends it
        // as a close does.
        if (n < 0 && errno != ECONNRESET) return std::nullopt;
        // The peer closed: a reply without a length ends here; a shorter one is broken.
        if (!reply) return buffer.empty() ? std::nullopt : std::optional<Exchange>(Exchange{0, std::move(buffer)});
        if (reply->contentLength) return std::nullopt;
        buffer.erase(0, reply->bodyStart);
        return Exchange{reply->status, std::move(buffer)};
    }
}

std::string outputLine(const Exchange& exchange, std::string_view line) {
    if (exchange.status == 202) return {};
    const auto error = [&](const char* message) { return jsonRPCError(line, message).value_or(std::string()); };
    if (exchange.tooLarge) return error(kReplyTooLargeMessage);
    // A refusal of the request's size has no body to pass on: the client is told why instead.
    if (exchange.data.empty()) return exchange.status == 413 ? error(kTooLargeMessage) : std::string();
    // Whatever came, of any status, goes out as it came: the bridge does not read the answer.
    return exchange.data + "\n";
}

std::optional<std::string> jsonRPCError(std::string_view line, std::string_view message) {
    // Checked and scanned without building it: a line can be 16 MiB.
    if (!nlohmann::json::accept(line.begin(), line.end())) return std::nullopt;
    RequestIDScanner scanned;
    scanned.feed(line);
    if (!scanned.closedObject()) return std::nullopt;
    return jsonRPCError(scanned, message);
}

std::optional<std::string> jsonRPCError(const RequestIDScanner& scanned, std::string_view message) {
    using ID = RequestIDScanner::ID;
    if (scanned.idState() == ID::None && scanned.closedObject()) return std::nullopt;
    const nlohmann::json answer = {{"jsonrpc", "2.0"},
                                   {"id", scanned.idState() == ID::Known ? scanned.id() : nlohmann::json(nullptr)},
                                   {"error", {{"code", -32000}, {"message", std::string(message)}}}};
    try {
        return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

Bridge::Bridge(Environment env) : m_env(std::move(env)) {
    const std::pair<bool, const char*> slots[] = {
        {bool(m_env.discoveryPath), "discovery path"}, {bool(m_env.launch), "launcher"},
        {bool(m_env.pause), "pause"},                  {bool(m_env.ownerCheck), "owner check"},
        {bool(m_env.processRuns), "process check"},    {bool(m_env.write), "output"},
    };
    for (const auto& [present, slot] : slots)
        if (!present) throw std::invalid_argument(std::string("no ") + slot + " was handed in");
}

Bridge::Attempt Bridge::attempt(std::string_view body) {
    bool ok = false;
    const std::string text = readWhole(m_env.discoveryPath(), &ok);
    if (!ok) return {};
    const std::optional<ServerConfig> config = parseConfig(text);
    if (!config) return {std::nullopt, saysWaitingForKeyring(text, m_env.processRuns)};
    if (!m_env.ownerCheck(config->port)) return {};
    return {post(body, *config, m_env.timeoutSeconds)};
}

bool Bridge::handleLine(std::string_view line) {
    if (line.empty()) return true;
    // Only an exchange without an answer is tried again: an answer, a refusal included, is final.
    Attempt tried = attempt(line);
    // A Quillory that waits for its keyring runs already: it is neither started nor waited for.
    if (!tried.exchange && !tried.waitingForKeyring && !m_didAttemptLaunch) {
        m_didAttemptLaunch = true;
        m_env.launch();
        for (int i = 0; i < kTries && !tried.exchange && !tried.waitingForKeyring; ++i) {
            m_env.pause(kTryPauseMicroseconds);
            tried = attempt(line);
        }
    }
    std::string out;
    if (tried.exchange) {
        m_didAttemptLaunch = false;
        out = outputLine(*tried.exchange, line);
    } else if (tried.waitingForKeyring) {
        // Found running: a later failure may start it again.
        m_didAttemptLaunch = false;
        out = jsonRPCError(line, kWaitingForKeyringMessage).value_or(std::string());
    } else {
        out = jsonRPCError(line, kUnreachableMessage).value_or(std::string());
    }
    return out.empty() || m_env.write(out);
}

bool Bridge::handleCutLine(const RequestIDScanner& scanned) {
    const std::optional<std::string> error = jsonRPCError(scanned, kTooLargeMessage);
    return !error || m_env.write(*error);
}

int Bridge::run(int inputFd) {
    LineReader reader(inputFd, kLargestLine);
    for (;;) {
        switch (reader.next()) {
        case LineReader::Kind::End:
            return 0;
        case LineReader::Kind::Line:
            if (!handleLine(reader.text())) return 0;
            break;
        case LineReader::Kind::Cut:
            if (!handleCutLine(reader.scanned())) return 0;
            break;
        }
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

}  // namespace bridge
