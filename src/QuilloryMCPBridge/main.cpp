// quillory-mcp-bridge: started by an MCP client without arguments; newline-delimited JSON-RPC
// on standard input and output, nothing on standard error, status 0 when standard input ends.
#include "Bridge.h"
#include "Launcher.h"

#include <csignal>
#include <unistd.h>

int main() {
    // A client that closed our output ends us through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    bridge::Environment env;
    env.discoveryPath = bridge::discoveryFilePath;
    env.ownerCheck = bridge::listenerIsOurs;
    env.processRuns = bridge::processRuns;
    env.launch = [] { bridge::startService(bridge::sessionBusAddress(), bridge::kBundleID); };
    env.pause = [](int microseconds) { ::usleep(useconds_t(microseconds)); };
    env.write = [](const std::string& bytes) { return bridge::writeAll(STDOUT_FILENO, bytes); };
    bridge::Bridge bridge(env);
    return bridge.run(STDIN_FILENO);
}
