#pragma once

#include "MCP/MCPBundle.h"
#include "Platform/Keychain.h"
#include "Settings/SectionText.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Pasteboard;
class SettingsTable;
class Workspace;

// The AI Tools tab's model: the MCP switch and the server's state, the extension's installed
// copies in the clients' folders, the one-click install, and the manual setup (the snippet,
// its copy and the token renewal). The token itself is never shown.
class AIToolsModel : public QObject {
    Q_OBJECT
public:
    struct Environment {
        // Where each client keeps its installed extensions: required.
        QString claudeExtensions;
        QString zentokExtensions;
        std::optional<QString> appVersion;  // this build's version; the build's constant when unset
        bool hasAppVersion = false;         // appVersion above was given (it may be none)
        // The archive's parts: the bridge program and the output folder are required; the
        // maker's details are the extension's own constants when left empty.
        MCPBundle::Environment bundle;
        Workspace* workspace = nullptr;     // has to be handed in
        Pasteboard* pasteboard = nullptr;   // has to be handed in
    };

    // What the tab asks the program about its MCP server; an empty one has nothing to say.
    struct Answers {
        // Why the server is not listening although it should; nullopt while it is fine.
        std::function<std::optional<QString>()> serverProblem;
        // Why the last "Regenerate token" made no new token; nothing when it did.
        std::function<std::optional<QString>()> tokenProblem;
        // Where the token is kept (the keyring, or the file named).
        std::function<Keychain::Place()> tokenPlace;
    };

    static inline const QString kSwitchTitle = QStringLiteral("Let AI tools use your clipboard and actions");
    static const QString& description();
    static QString manualSetupText();

    AIToolsModel(SettingsTable& table, Answers answers, Environment environment, QObject* parent = nullptr);

    bool enabled() const;
    // Stores the switch; on a change resets "Copied", rescans, then asks the coordinator to
    // follow the switch.
    void setEnabled(bool on);
    // Why the server is not listening although the switch is on; empty otherwise.
    QString serverProblem() const;

    void rescan();
    std::optional<MCPBundle::Installed> installedExtension() const { return m_claude; }
    std::optional<MCPBundle::Installed> installedInZentok() const { return m_zentok; }
    std::optional<QString> appVersion() const { return m_appVersion; }
    bool extensionOutdated() const;
    bool zentokExtensionOutdated() const;

    struct Line {
        QString text;
        SectionText::Tone tone = SectionText::Tone::secondary;
        QString symbol;  // empty: none
        bool operator==(const Line&) const = default;
    };
    QString claudeButtonTitle() const;
    Line claudeStatus() const;
    QString zentokButtonTitle() const;
    bool zentokButtonEnabled() const;
    Line zentokStatus() const;

    std::optional<QString> extensionError() const { return m_extensionError; }
    std::optional<QString> zentokExtensionError() const { return m_zentokError; }
    bool installing() const { return m_installing; }
    // Builds the bundle off the main thread, then hands it to the program registered for it, or
    // shows it in the file manager with the hint.
    QCoro::Task<> installInClaude();

    QString configSnippet() const;
    bool configCopied() const { return m_copied; }
    // The snippet as an ordinary copy (no own-write marker), then "Copied".
    void copyConfig();
    void regenerateToken();
    // Why the last regeneration made no new token, said beside its button; empty when it did.
    QString tokenProblem() const;
    // Where the token is kept, in one line; empty while the switch is off or nothing is known.
    QString tokenPlace() const;
    // The program tells the tab when the server started, failed or stopped.
    void serverStateChanged();

Q_SIGNALS:
    void changed();
    // The switch changed; the program follows it.
    void mcpSettingsChanged();
    void regenerateTokenRequested();

private:
    QString claudeFolder() const;
    QString zentokFolder() const;
    Line installedLine(const std::optional<MCPBundle::Installed>& copy, bool outdated, const QString& client) const;

    SettingsTable& m_table;
    Answers m_answers;
    Environment m_env;
    std::optional<QString> m_appVersion;
    std::optional<MCPBundle::Installed> m_claude;
    std::optional<MCPBundle::Installed> m_zentok;
    std::optional<QString> m_extensionError;
    std::optional<QString> m_zentokError;
    bool m_copied = false;
    bool m_awaitingToken = false;  // a regeneration was asked for and has not answered yet
    bool m_installing = false;
};
