#include "Settings/AIToolsModel.h"

#include "Base/Required.h"

#include "Base/ProductInfo.h"
#include "MCP/MCPConfig.h"
#include "Platform/Pasteboard.h"
#include "Platform/StoredSettings.h"
#include "Platform/Workspace.h"
#include "Settings/BundleInfo.h"
#include "Settings/SettingsTable.h"

#include <QDir>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

using Tone = SectionText::Tone;

namespace {

// Packing the bridge takes a moment: it runs on the thread pool so the popup never waits.
QCoro::Task<MCPBundle::Outcome> generateOffThread(MCPBundle::Environment env) {
    auto promise = std::make_shared<QPromise<MCPBundle::Outcome>>();
    QFuture<MCPBundle::Outcome> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, env] {
        promise->addResult(MCPBundle::generate(env));
        promise->finish();
    });
    co_return co_await future;
}

}  // namespace

const QString& AIToolsModel::description() {
    static const QString text = QStringLiteral(
        "Runs a local server so an AI assistant — Claude Desktop, Claude Code, Cursor, or any MCP client — can read your "
        "clipboard history and full clip contents, run your Quillory actions on clips, and create or edit custom "
        "actions. The assistant can also write to your clipboard, replacing what's there (the previous copy stays in "
        "history). Off by default. Password-manager and concealed clips are never shared. Your clipboard contents may "
        "leave this computer if your AI tool runs in the cloud.");
    return text;
}

QString AIToolsModel::manualSetupText() {
    return QStringLiteral(
               "For Claude Code, Cursor, or editing the config by hand: add this to "
               "~/.config/Claude/claude_desktop_config.json (merge into any existing “mcpServers”), then restart the "
               "client. The same command works in any MCP client. Full guide: ") +
           ProductInfo::mcpExtension().homepage;
}

AIToolsModel::AIToolsModel(SettingsTable& table, Answers answers, Environment environment, QObject* parent)
    : QObject(parent), m_table(table), m_answers(std::move(answers)), m_env(std::move(environment)) {
    required(m_env.workspace, "workspace");
    required(m_env.pasteboard, "pasteboard");
    required(m_env.bundle.archiveWriter, "archive writer");
    required(m_env.bundle.bridgePath, "bridge program");
    required(m_env.bundle.outputFolder, "bundle output folder");
    required(m_env.claudeExtensions, "Claude extensions folder");
    required(m_env.zentokExtensions, "zentok extensions folder");
    m_appVersion = m_env.hasAppVersion ? m_env.appVersion : BundleInfo::main().shortVersion;
    if (m_env.bundle.product.authorName.isEmpty()) m_env.bundle.product = ProductInfo::mcpExtension();
    connect(&m_table, &SettingsTable::settingChanged, this, [this](const QString& key) {
        if (key == StoredSettings::Key::mcpEnabled) Q_EMIT changed();
    });
}

void AIToolsModel::serverStateChanged() {
    if (m_awaitingToken) {
        m_awaitingToken = false;
        if (tokenProblem().isEmpty()) m_copied = false;
    }
    Q_EMIT changed();
}

QString AIToolsModel::claudeFolder() const { return m_env.claudeExtensions; }

QString AIToolsModel::zentokFolder() const { return m_env.zentokExtensions; }

bool AIToolsModel::enabled() const { return m_table.boolSetting(StoredSettings::Key::mcpEnabled); }

void AIToolsModel::setEnabled(bool on) {
    if (on == enabled()) return;
    m_table.setSetting(StoredSettings::Key::mcpEnabled, on);
    m_copied = false;
    rescan();
    Q_EMIT mcpSettingsChanged();
    Q_EMIT changed();
}

QString AIToolsModel::serverProblem() const {
    if (!enabled() || !m_answers.serverProblem) return {};
    return m_answers.serverProblem().value_or(QString());
}

void AIToolsModel::rescan() {
    m_claude = MCPBundle::installed(claudeFolder());
    m_zentok = MCPBundle::installed(zentokFolder());
    Q_EMIT changed();
}

bool AIToolsModel::extensionOutdated() const {
    return m_claude && m_appVersion && MCPBundle::isOutdated(*m_claude, *m_appVersion);
}

bool AIToolsModel::zentokExtensionOutdated() const {
    return m_zentok && m_appVersion && MCPBundle::isOutdated(*m_zentok, *m_appVersion);
}

QString AIToolsModel::claudeButtonTitle() const {
    if (!m_claude) return QStringLiteral("Install Extension");
    return extensionOutdated() ? QStringLiteral("Update Extension") : QStringLiteral("Reinstall Extension");
}

QString AIToolsModel::zentokButtonTitle() const {
    if (!m_zentok) return QStringLiteral("Install in Zentok");
    return zentokExtensionOutdated() ? QStringLiteral("Update in Zentok") : QStringLiteral("Reinstall in Zentok");
}

bool AIToolsModel::zentokButtonEnabled() const { return MCPConfig::zentokInstalled(); }

AIToolsModel::Line AIToolsModel::installedLine(const std::optional<MCPBundle::Installed>& copy, bool outdated,
                                                     const QString& client) const {
    if (outdated)
        return {QStringLiteral("Installed in %1 (v%2). This build ships v%3 — update to get the latest tools.")
                    .arg(client, copy->version.value_or(QString()), m_appVersion.value_or(QString())),
                Tone::orange, QStringLiteral("arrow.up.circle.fill")};
    QString text = QStringLiteral("Installed in ") + client;
    if (copy->version) text += QStringLiteral(" (v") + *copy->version + QLatin1Char(')');
    return {text + QLatin1Char('.'), Tone::green, QStringLiteral("checkmark.circle.fill")};
}

AIToolsModel::Line AIToolsModel::claudeStatus() const {
    if (!m_claude)
        return {QStringLiteral("One click installs Quillory into Claude Desktop — no config file, no Node. Then ask Claude "
                               "about your clipboard."),
                Tone::secondary, {}};
    return installedLine(m_claude, extensionOutdated(), QStringLiteral("Claude Desktop"));
}

AIToolsModel::Line AIToolsModel::zentokStatus() const {
    // A copy found in Zentok's folder is reported even though the app itself has no Linux form.
    if (m_zentok) return installedLine(m_zentok, zentokExtensionOutdated(), QStringLiteral("Zentok"));
    return {QStringLiteral("Zentok isn’t available on Linux."), Tone::secondary, {}};
}

QCoro::Task<> AIToolsModel::installInClaude() {
    if (m_installing) co_return;
    QPointer<AIToolsModel> self(this);
    m_installing = true;
    m_extensionError.reset();
    Q_EMIT changed();
    const MCPBundle::Outcome outcome = co_await generateOffThread(m_env.bundle);
    if (!self) co_return;
    m_installing = false;
    if (!outcome.path) {
        m_extensionError = outcome.error ? outcome.error->description() : QString();
        Q_EMIT changed();
        co_return;
    }
    Workspace& workspace = *m_env.workspace;
    // Opening counts only when some program takes files of this type; otherwise it is shown.
    QCoro::Task<bool> asking = workspace.hasDefaultHandler(*outcome.path);
    const bool handled = co_await asking;
    if (!self) co_return;
    const bool opened = handled && workspace.open(QUrl::fromLocalFile(*outcome.path)).isEmpty();
    if (!opened) {
        QCoro::Task<QString> revealing = workspace.reveal(*outcome.path);
        co_await revealing;
        if (!self) co_return;
        m_extensionError = QStringLiteral(
            "Saved Quillory.mcpb — if it didn’t open, make sure Claude Desktop is installed, then double-click it.");
    }
    Q_EMIT changed();
}

QString AIToolsModel::configSnippet() const { return MCPConfig::claudeDesktopConfigJSON(); }

void AIToolsModel::copyConfig() {
    Pasteboard& pasteboard = *m_env.pasteboard;
    // An ordinary copy: the watcher records it like any other.
    pasteboard.write({{PasteboardType::string, configSnippet().toUtf8()}});
    m_copied = true;
    Q_EMIT changed();
}

void AIToolsModel::regenerateToken() {
    // The copied config goes stale only once a new token is made; the answer comes later.
    m_awaitingToken = true;
    Q_EMIT regenerateTokenRequested();
    Q_EMIT changed();
}

QString AIToolsModel::tokenPlace() const {
    if (!enabled() || !m_answers.tokenPlace) return {};
    const Keychain::Place place = m_answers.tokenPlace();
    switch (place.kind) {
    case Keychain::Place::Kind::keyring: return QStringLiteral("The token is kept in your keyring (the Secret Service).");
    case Keychain::Place::Kind::file:
        return QStringLiteral("The token is kept in the file %1, which only you can read: the keyring did not take it.")
            .arg(place.file);
    case Keychain::Place::Kind::unknown: break;
    }
    return {};
}

QString AIToolsModel::tokenProblem() const {
    if (!m_answers.tokenProblem) return {};
    return m_answers.tokenProblem().value_or(QString());
}
