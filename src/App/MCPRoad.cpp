#include "App/MCPRoad.h"

#include "App/ProgramSwitch.h"
#include "MCP/MCPServer.h"
#include "Platform/Keychain.h"

MCPRoad::MCPRoad(MCPServer& server, std::function<Keychain&()> keychain,
                 MCPConfig::RandomFill random, const ProgramSwitch& programSwitch, const UserDefaults& defaults)
    : m_mcpServer(server),
      m_keychain(std::move(keychain)),
      m_random(std::move(random)),
      m_programSwitch(programSwitch),
      m_defaults(defaults) {}

void MCPRoad::enqueueMCPTransition(std::function<QCoro::Task<>()> operation) {
    m_mcpQueue.push_back(std::move(operation));
    // A transition queued while one runs (a restart queues its start) waits in line.
    if (m_mcpTransitioning) return;
    m_mcpTransitioning = true;
    m_mcpRunner.emplace(runMCPQueue(QPointer<MCPRoad>(this)));
}

QCoro::Task<> MCPRoad::runMCPQueue(QPointer<MCPRoad> self) {
    while (self && !self->m_mcpQueue.empty()) {
        std::function<QCoro::Task<>()> operation = std::move(self->m_mcpQueue.front());
        self->m_mcpQueue.pop_front();
        QCoro::Task<> step = operation();
        co_await step;
    }
    if (self) self->m_mcpTransitioning = false;
}

bool MCPRoad::isMCPSettled() const { return !m_mcpTransitioning; }

QCoro::Task<> MCPRoad::mcpTransition(QPointer<MCPRoad> self, bool run) {
    if (!self) co_return;
    MCPServer& server = self->m_mcpServer;
    if (run) {
        QCoro::Task<> starting = server.start();
        co_await starting;
    } else {
        QCoro::Task<> stopping = server.stop();
        co_await stopping;
    }
}

QCoro::Task<> MCPRoad::restartTransition(QPointer<MCPRoad> self) {
    if (!self) co_return;
    QCoro::Task<> stopping = self->m_mcpServer.stop();
    co_await stopping;
    if (self) self->applyMCPState();
}

void MCPRoad::applyMCPState() {
    // Decided now: the last switch queued is the one that holds.
    const bool run = m_programSwitch.isOn() && MCPConfig::isEnabled(m_defaults);
    QPointer<MCPRoad> self(this);
    enqueueMCPTransition([self, run] { return mcpTransition(self, run); });
}

void MCPRoad::regenerateMCPToken() {
    // In line with the starts and stops, so a start never reads the token while it changes.
    QPointer<MCPRoad> self(this);
    enqueueMCPTransition([self] { return regenerateTransition(self); });
}

QCoro::Task<> MCPRoad::regenerateTransition(QPointer<MCPRoad> self) {
    if (!self) co_return;
    Keychain& keychain = self->m_keychain();
    QCoro::Task<Keychain::Result> making = MCPConfig::regenerateToken(keychain, self->m_random);
    const Keychain::Result made = co_await making;
    if (!self) co_return;
    if (!made.ok()) {
        self->m_logger.error(QStringLiteral("Could not make a new MCP token, the old one stays: %1").arg(made.error));
        self->m_tokenFailure = QStringLiteral("Couldn’t make a new token; the old one still works: %1").arg(made.error);
        Q_EMIT self->tokenRegenerated();
        co_return;
    }
    self->m_tokenFailure.reset();
    // A running server keeps the token it started with: a full stop and start takes the new one.
    QCoro::Task<> restarting = restartTransition(self);
    co_await restarting;
    if (self) Q_EMIT self->tokenRegenerated();
}

Keychain::Place MCPRoad::tokenPlace() const {
    return m_keychain().placeOf(MCPConfig::kKeychainService, MCPConfig::kKeychainAccount);
}
