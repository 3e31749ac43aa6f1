#pragma once

#include "Actions/TextAction.h"
#include "MCP/MCPConfig.h"
#include "Platform/Logger.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <optional>

class Keychain;
class MCPServer;
class ProgramSwitch;
class UserDefaults;

// The MCP road: the server follows the AI Tools and Enabled switches through one queue of
// transitions (the token renewal among them).
class MCPRoad : public QObject {
    Q_OBJECT
public:
    MCPRoad(MCPServer& server, std::function<Keychain&()> keychain,
            MCPConfig::RandomFill random, const ProgramSwitch& programSwitch, const UserDefaults& defaults);

    void applyMCPState();
    void regenerateMCPToken();
    // Why the last "Regenerate token" made no new token; nothing once one is made.
    const std::optional<QString>& tokenFailure() const { return m_tokenFailure; }
    // Where the keychain keeps the token.
    Keychain::Place tokenPlace() const;
    // No MCP start or stop is queued or running.
    bool isMCPSettled() const;

Q_SIGNALS:
    // A regeneration ended, made or not.
    void tokenRegenerated();

private:
    void enqueueMCPTransition(std::function<QCoro::Task<>()> operation);
    static QCoro::Task<> mcpTransition(QPointer<MCPRoad> self, bool run);
    static QCoro::Task<> restartTransition(QPointer<MCPRoad> self);
    static QCoro::Task<> regenerateTransition(QPointer<MCPRoad> self);
    static QCoro::Task<> runMCPQueue(QPointer<MCPRoad> self);

    MCPServer& m_mcpServer;
    std::function<Keychain&()> m_keychain;
    MCPConfig::RandomFill m_random;
    const ProgramSwitch& m_programSwitch;
    const UserDefaults& m_defaults;
    Logger m_logger{QStringLiteral("app")};
    // MCP transitions run one at a time in the order queued; the runner is kept while it works.
    std::deque<std::function<QCoro::Task<>()>> m_mcpQueue;
    bool m_mcpTransitioning = false;
    std::optional<QCoro::Task<>> m_mcpRunner;
    std::optional<QString> m_tokenFailure;
};
