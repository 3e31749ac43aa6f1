#pragma once

#include "MCP/MCPConfig.h"
#include "Platform/Logger.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class Keychain;
class MCPHTTPListener;
class MCPToolHandlers;
class UserDefaults;

// The program's MCP endpoint: a loopback listener whose requests pass the request checks,
// with the bearer token first, and then the id rewriting, before initialize, tools/list and
// tools/call are answered. Only tool calls run on the main thread. "mcp.json" tells local
// clients the port and the token while the server listens.
class MCPServer : public QObject {
    Q_OBJECT
public:
    struct Environment {
        Keychain* keychain = nullptr;          // required: where the token is kept
        UserDefaults* defaults = nullptr;      // required
        Clock* clock = nullptr;                // required
        MCPConfig::RandomFill random;          // required: where new tokens' bytes come from
        // The tools' handlers, run on the main thread; none: every tool answers that it isn't
        // available. They outlive the server.
        MCPToolHandlers* tools = nullptr;
        double requestDeadlineSeconds = 20.0;
    };

    explicit MCPServer(Environment env);
    ~MCPServer() override;
    MCPServer(const MCPServer&) = delete;
    MCPServer& operator=(const MCPServer&) = delete;

    // Starts unless running; completes once the listener is ready or has failed. Never throws.
    QCoro::Task<> start();
    // Removes the discovery file and, when running, stops everything. Safe at any time.
    QCoro::Task<> stop();

    bool isRunning() const { return m_running; }
    // Why the last start did not end listening; nullopt after a good start and after a stop.
    std::optional<QString> startFailure() const { return m_startFailure; }
    int generation() const { return m_generation; }
    std::optional<quint16> port() const { return m_port; }
    // Bytes the running listener has read and dealt with (tests wait on it).
    qint64 receivedBytes() const;

    static const QStringList& protocolVersions();  // the latest first
    static QString appVersion();
    static const QString& instructions();

    struct Run;
    struct Mailbox;

Q_SIGNALS:
    // After every start (listening or failed) and every stop.
    void stateChanged();

private:
    void halt();
    void pruneRetired();

    Environment m_env;
    Logger m_log{QStringLiteral("mcp")};
    bool m_running = false;
    // The discovery file says "waiting for the keyring" (and is this process's to remove).
    bool m_waitingForKeyring = false;
    std::optional<QString> m_startFailure;
    int m_generation = 0;
    std::optional<quint16> m_port;
    std::shared_ptr<Run> m_run;
    std::unique_ptr<MCPHTTPListener> m_listener;
    std::vector<std::unique_ptr<MCPHTTPListener>> m_retired;  // stopped, with connections still open
    std::unique_ptr<QObject> m_anchor;  // tool calls are posted to it, on the main thread
    std::shared_ptr<Mailbox> m_mailbox;
};
