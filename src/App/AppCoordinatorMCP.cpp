// The coordinator's outside-event road: the MCP server following the AI Tools and Enabled
// switches through one queue of transitions (the token renewal among them), the wait for the keyboard
// extensions, and links and action files opened with the program.
#include "App/AppCoordinator.h"

#include "Actions/ActionFileReader.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionShare.h"
#include "MCP/MCPConfig.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"
#include "Settings/SettingsWindowController.h"

#include <QFileInfo>

// ---------------------------------------------------------------------------------------------
// MCP

void AppCoordinator::enqueueMCPTransition(std::function<QCoro::Task<>()> operation) {
    m_mcpQueue.push_back(std::move(operation));
    // A transition queued while one runs (a restart queues its start) waits in line.
    if (m_mcpTransitioning) return;
    m_mcpTransitioning = true;
    m_mcpRunner.emplace(runMCPQueue(QPointer<AppCoordinator>(this)));
}

QCoro::Task<> AppCoordinator::runMCPQueue(QPointer<AppCoordinator> self) {
    while (self && !self->m_mcpQueue.empty()) {
        std::function<QCoro::Task<>()> operation = std::move(self->m_mcpQueue.front());
        self->m_mcpQueue.pop_front();
        QCoro::Task<> step = operation();
        co_await step;
    }
    if (self) self->m_mcpTransitioning = false;
}

bool AppCoordinator::isMCPSettled() const { return !m_mcpTransitioning; }

QCoro::Task<> AppCoordinator::mcpTransition(QPointer<AppCoordinator> self, bool run) {
    if (!self) co_return;
    MCPServer& server = *self->m_mcpServer;
    if (run) {
        QCoro::Task<> starting = server.start();
        co_await starting;
    } else {
        QCoro::Task<> stopping = server.stop();
        co_await stopping;
    }
}

QCoro::Task<> AppCoordinator::restartTransition(QPointer<AppCoordinator> self) {
    if (!self) co_return;
    QCoro::Task<> stopping = self->m_mcpServer->stop();
    co_await stopping;
    if (self) self->applyMCPState();
}

void AppCoordinator::applyMCPState() {
    // Decided now: the last switch queued is the one that holds.
    const bool run = m_isEnabled && MCPConfig::isEnabled();
    QPointer<AppCoordinator> self(this);
    enqueueMCPTransition([self, run] { return mcpTransition(self, run); });
}

void AppCoordinator::regenerateMCPToken() {
    // In line with the starts and stops, so a start never reads the token while it changes.
    QPointer<AppCoordinator> self(this);
    enqueueMCPTransition([self] { return regenerateTransition(self); });
}

QCoro::Task<> AppCoordinator::regenerateTransition(QPointer<AppCoordinator> self) {
    if (!self) co_return;
    Keychain& keychain = self->m_env.keychain ? *self->m_env.keychain : Keychain::system();
    MCPConfig::RandomFill random =
        self->m_env.random ? self->m_env.random : MCPConfig::RandomFill(MCPConfig::systemRandomFill);
    QCoro::Task<Keychain::Result> making = MCPConfig::regenerateToken(keychain, std::move(random));
    const Keychain::Result made = co_await making;
    if (!self) co_return;
    if (!made.ok()) {
        self->m_logger.error(QStringLiteral("Could not make a new MCP token, the old one stays: %1").arg(made.error));
        co_return;
    }
    // A running server keeps the token it started with: a full stop and start takes the new one.
    QCoro::Task<> restarting = restartTransition(self);
    co_await restarting;
}

// ---------------------------------------------------------------------------------------------
// Accessibility

void AppCoordinator::startTrustPolling() {
    QPointer<AppCoordinator> self(this);
    m_trustPollTimer = m_clock.repeating(kTrustPollSeconds, [self] {
        if (!self || !self->m_trustPollTimer || !self->m_interceptor->isTrusted()) return;
        if (!self->m_interceptor->start()) return;
        self->m_logger.info(QStringLiteral("Accessibility granted — re-applying triggers"));
        self->applyTriggers();
    });
}

void AppCoordinator::promptForAccessibilityOnce() {
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolean(QStringLiteral("didPromptAccessibility"))) return;
    defaults.set(QStringLiteral("didPromptAccessibility"), true);
    // X11 has no trust prompt: say once what the desktop lacks.
    const QString missing = m_interceptor->promptAndOpenAccessibilitySettings();
    if (!missing.isEmpty()) m_logger.error(missing);
}

// ---------------------------------------------------------------------------------------------
// Opened links and files

void AppCoordinator::showImportReview(const SharedAction& action) {
    m_importRequest->setPending(action);
    m_settingsWindow->show();
}

void AppCoordinator::handleOpenedFiles(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            const QFileInfo info(url.toLocalFile());
            if (info.suffix().toLower() != QStringLiteral("quilloryaction")) continue;
            const QString name = info.fileName();
            const std::optional<SharedAction> action = ActionFileReader::read(info.filePath());
            if (!action) {
                m_logger.error(QStringLiteral("Opened file %1 is not a valid action share").arg(name));
                m_popup->showNotice(QStringLiteral("“%1” isn’t a valid Quillory action file.").arg(name), false);
                continue;
            }
            showImportReview(*action);
            m_logger.info(QStringLiteral("Opened action file %1 — review").arg(name));
            continue;
        }
        if (url.scheme() != QStringLiteral("quillory")) continue;
        const auto action = ActionShare::parse(url);
        if (!action) {
            m_logger.error(QStringLiteral("quillory:// link did not carry a valid action"));
            m_popup->showNotice(QStringLiteral("That Quillory link didn’t contain a valid action."), false);
            continue;
        }
        m_logger.info(QStringLiteral("Opened quillory:// action link — review %1").arg(action->name));
        showImportReview(*action);
    }
}
