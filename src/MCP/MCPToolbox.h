#pragma once

#include "Actions/CustomActionBuilder.h"
#include "Clipboard/ClipItem.h"
#include "MCP/MCPTools.h"
#include "Platform/Logger.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Clock;
class ClipboardHistoryStore;
class ActionCatalogue;
class ActionExecutor;
class CustomActionStore;
class Pasteboard;
class ScriptRunner;
class Workspace;

// The ten AI tools over the history, the clipboard, the actions and the custom actions. Every
// answer is a tool result (never a protocol error); concealed or transient clipboard contents
// and our own writes are never served, since the clipboard is read through the inspector.
// Main thread only.
class MCPToolbox final : public MCPToolHandlers {
public:
    // Where the tools read and write; every member but `complete` and `transform` has to be
    // handed in (the workspace names a copy's source).
    struct Environment {
        ClipboardHistoryStore* history = nullptr;
        CustomActionStore* actions = nullptr;
        // What "run_action" can run: the built-ins and the custom actions.
        const ActionCatalogue* catalogue = nullptr;
        Pasteboard* pasteboard = nullptr;
        Workspace* workspace = nullptr;
        Clock* clock = nullptr;
        CustomActionBuilder::Completion complete;  // what the builder asks; empty: no engine answers
        ScriptRunner* scripts = nullptr;           // checks the scripts the builder writes
        // Runs an action for the tools (the program's is `runningThrough` its executor);
        // empty: actions cannot run through the tools.
        MCPTools::TransformRunner transform;
    };

    explicit MCPToolbox(Environment env);

    // The tools' runner over the program's executor: each run is the AI tools' own (the
    // working context of an action stays out of it).
    static MCPTools::TransformRunner runningThrough(ActionExecutor& executor);
    ~MCPToolbox() override;

    QCoro::Task<nlohmann::json> run(int toolIndex, nlohmann::json arguments) override;

    // History and clipboard (they change nothing).
    nlohmann::json listHistory(const nlohmann::json& arguments);
    nlohmann::json getItem(const nlohmann::json& arguments);
    nlohmann::json searchHistory(const nlohmann::json& arguments);
    nlohmann::json currentClipboard();
    // While another program's copy is still being read, waits for it, at most this long; the
    // tools that read the clipboard then answer with an error rather than an old copy.
    static constexpr double kClipboardDeadlineSeconds = 3.0;

    // Actions and custom actions.
    QCoro::Task<nlohmann::json> runAction(nlohmann::json arguments);
    nlohmann::json pushToClipboard(const nlohmann::json& arguments);
    // The most text, in UTF-8 bytes, one push puts on the clipboard and into the history.
    static constexpr qint64 kMaxPushBytes = 1024 * 1024;
    nlohmann::json listCustomActions();
    QCoro::Task<nlohmann::json> createCustomAction(nlohmann::json arguments);
    QCoro::Task<nlohmann::json> updateCustomAction(nlohmann::json arguments);
    nlohmann::json deleteCustomAction(const nlohmann::json& arguments);

    // Why an AI client may not set this destination, or nothing when it may: only those that
    // stay on this computer without writing files, posting or running a program; a named
    // browser must be one of the installed browsers.
    static std::optional<QString> destinationProblem(const QString& destination);
    // Whether prompt instructions make a smart action (a command in an app).
    static bool isSmartInstructions(const QString& instructions);
    // A UUID in its 36-character form, either letter case.
    static std::optional<QUuid> uuidArgument(const nlohmann::json& arguments, const char* key);

private:
    ClipboardHistoryStore& history() const;
    CustomActionStore& actions() const;
    Pasteboard& pasteboard() const;
    Workspace& workspace() const { return *m_env.workspace; }
    Clock& clock() const;
    nlohmann::json listAnswer(const QList<ClipItem>& clips, qint64 limit) const;
    // Why an assistant can add no more custom actions now, or nothing when it can.
    std::optional<QString> actionCountProblem();
    // Nothing when the clipboard can be read; else why not (its owner does not answer).
    QCoro::Task<std::optional<QString>> clipboardProblem();

    Environment m_env;
    CustomActionBuilder m_builder;
    Logger m_log{QStringLiteral("mcp")};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // false once destroyed
};
