#pragma once

#include "Actions/ActionSequence.h"
#include "Actions/CustomAction.h"
#include "Actions/SharedAction.h"
#include "Actions/TextAction.h"
#include "Actions/DictationAutomation.h"
#include "Actions/Destination.h"
#include "Base/TaskSlot.h"
#include "Platform/Keychain.h"
#include "Platform/Uptime.h"
#include "Providers/LLMProvider.h"
#include "Settings/AIToolsModel.h"
#include "Settings/DiagnosticsExport.h"
#include "Settings/SettingsTable.h"
#include "Settings/ShownChoices.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ActionBuilderModel;
class ActionImportRequest;
class BuiltInActionsModel;
class CustomActionListModel;
class ActionSequenceStore;
class ArchiveWriter;
class ClipboardHistoryStore;
class Clock;
class CloudFolder;
class CustomActionStore;
class DictationStepsModel;
class DictionaryModel;
class EngineModel;
class LocalModelSource;
class OllamaResolveCache;
class Pasteboard;
class SpellChecker;
class ExcludedApps;
class LastPasteRecorder;
class UserDefaults;
class Workspace;
class AppleScriptRunner;
class QNetworkAccessManager;
class ScriptRunner;
class SystemShortcutConflict;

// Everything the settings window shows and edits, as a plain model: the view state, the stored
// settings (read through the settings table at every use, written at once), the derived lists
// the sections share, and the work done each time the window comes on screen. The widgets only
// draw it and forward input, so it lives as long as the window and survives its closing.
class SettingsModel : public QObject {
    Q_OBJECT
public:
    // What the settings ask of the rest of the program and need an answer to, fixed at
    // construction; an empty one means nothing to ask (a hot key is then refused). What they
    // only announce goes out as the signals below.
    struct Callbacks {
        // Register the hot key stored under the row's key; false when the desktop refused it.
        std::function<bool(const QString&)> onHotKeyChange;
        std::function<bool(const QString&)> onHistoryHotKeyChange;
        std::function<bool(const QString&)> onOverrideHotKeyChange;
        std::function<bool(const QString&)> onDictateHotKeyChange;
        std::function<bool()> isAutoUpdateOn;
        // Why the MCP server is not listening although it should; nullopt while it is fine.
        std::function<std::optional<QString>()> mcpServerProblem;
        // Why the last "Regenerate token" made no new token; nothing when it did.
        std::function<std::optional<QString>()> mcpTokenProblem;
        // Where the MCP token is kept (the keyring, or the file named).
        std::function<Keychain::Place()> mcpTokenPlace;
        // Why phone sync stopped by itself (a folder that is a link or another user's); nullopt
        // while it is fine.
        std::function<std::optional<QString>()> phoneSyncProblem;
    };

    // The objects the view observes. The stores, the desktop, the Engine tab's model, the
    // defaults and the clock have to be handed in; so are the
    // other objects the tabs use; only the callbacks and the catalogue may be left empty.
    struct Environment {
        UserDefaults* defaults = nullptr;
        ActionImportRequest* importRequest = nullptr;
        CustomActionStore* customActions = nullptr;
        ActionSequenceStore* sequenceStore = nullptr;
        ClipboardHistoryStore* historyStore = nullptr;
        ExcludedApps* excludedApps = nullptr;
        // The action catalogue, built-ins first (required).
        std::function<QList<TextAction>()> actions;
        Clock* clock = nullptr;
        CloudFolder* cloudFolder = nullptr;
        LastPasteRecorder* lastPaste = nullptr;
        // Whether the key tap may watch and post keys, and what asking for it answers (an empty
        // string when nothing is missing); unknown means untrusted with nothing to say.
        std::function<bool()> accessibilityTrusted;
        std::function<QString()> requestAccessibility;
        // The Engine tab's collaborators: all required.
        LocalModelSource* localModel = nullptr;
        OllamaResolveCache* ollamaCache = nullptr;  // required as well
        UptimeSource uptime;  // times the Engine tab's test translation; required
        // The desktop, its clipboard and its scripts; they have to be handed in.
        Workspace* workspace = nullptr;
        Pasteboard* pasteboard = nullptr;
        AppleScriptRunner* appleScript = nullptr;  // whether scripted destinations can be reached
        AIToolsModel::Environment aiTools;
        SpellChecker* spelling = nullptr;  // the dictionary's known-word test; required
        // The engines in the user's order, asked when a new action is built; none when empty.
        std::function<EngineList()> engines;
        ArchiveWriter* archiveWriter = nullptr;  // writes the diagnostics ZIP
        // The Support section's places (report folder, actions file, downloads folder); the
        // defaults, writer and desktop above are handed on to it.
        DiagnosticsExport::Environment diagnostics;
        ScriptRunner* scripts = nullptr;         // checks and previews script actions; required
        QNetworkAccessManager* network = nullptr;  // the Engine tab's requests; required
        // Which hot-key combinations other programs hold; required.
        const SystemShortcutConflict* shortcutConflicts = nullptr;
        // The desktop's Shortcuts, listed for the destination picker each time the window comes
        // on screen and whenever the builder fills its picker; when empty the appearance lists
        // none and the builder asks the desktop's own listing.
        std::function<QCoro::Task<QStringList>()> installedShortcuts;
        // The desktop's web browsers for the destination picker; required.
        std::function<QList<Destination::PickerEntry>()> installedBrowsers;
        // Whether Ollama is installed here, for an imported action's engine; required.
        std::function<bool()> ollamaInstalled;
    };

    enum class SettingsTab { general, engine, actions, dictation, triggers, history, phone, excluded, aiTools };
    struct TabInfo {
        SettingsTab tab;
        QString rawValue;
        QString title;
        QString symbol;
        QColor color;
    };
    // The nine tabs in sidebar order.
    static const QList<TabInfo>& tabs();
    static const TabInfo& info(SettingsTab tab);
    // Exactly the nine raw values, case-sensitive.
    static std::optional<SettingsTab> tabFromRawValue(const QString& raw);


    SettingsModel(Callbacks callbacks, Environment environment, QObject* parent = nullptr);
    ~SettingsModel() override;

    const Callbacks& callbacks() const { return m_callbacks; }
    // What the tabs hand on to the pieces they build: the script checker and the hot-key probe.
    const ScriptRunner& scripts() const { return *m_env.scripts; }
    const SystemShortcutConflict& shortcutConflicts() const { return *m_env.shortcutConflicts; }
    bool isAccessibilityTrusted() const;
    QString requestAccessibility() const;
    QList<TextAction> allActions() const;
    // The Engine tab's model, made on first use; its refresh runs each time the window appears.
    EngineModel& engine();
    // The AI Tools tab's model, made on first use.
    AIToolsModel& aiTools();
    // The Dictation tab's dictionary, made on first use.
    DictionaryModel& dictionary();
    // The Dictation tab's post-dictation steps, made on first use.
    DictationStepsModel& dictationStepsEditor();
    // The Actions tab's models, made on first use: the builder of a new action (and its
    // review), the built-in list and the custom list; they share this model's view state.
    ActionBuilderModel& actionBuilder();
    BuiltInActionsModel& builtInActions();
    CustomActionListModel& customActionList();
    // The coordinator tells the view when the MCP server started, failed or stopped.
    void notifyMCPServerState() { Q_EMIT mcpServerStateChanged(); }

    // Where each appearance opens: the tab of this raw value and this built-in's details (both
    // on the Actions tab and on its dictation step); nothing leaves them as the user left them.
    void openOn(std::optional<QString> tabRawValue, std::optional<QString> expandedBuiltInID);

    // ---- stored settings: the settings table the tabs' models share (its effective values,
    // written at once)
    SettingsTable& table() { return m_table; }
    const SettingsTable& table() const { return m_table; }

    // ---- view state
    std::optional<SettingsTab> selectedTab() const { return m_selectedTab; }
    void setSelectedTab(std::optional<SettingsTab> tab);
    QString navigationTitle() const;
    // Mirrors the updater's automatic check; each change is announced by autoUpdateChanged.
    bool autoUpdateEnabled() const { return m_autoUpdateEnabled; }
    void setAutoUpdateEnabled(bool on);

    // Why the desktop refused the hot key stored under this key; nothing while it holds.
    std::optional<QString> hotKeyError(const QString& key) const;
    void setHotKeyError(const QString& key, const std::optional<QString>& error);
    // The automatic and retention rules as this appearance read them and the sections edited them.
    ShownChoices& choices() { return m_choices; }
    const ShownChoices& choices() const { return m_choices; }

    // ---- derived members

    // The web address of the shared-action gallery.
    static QString galleryURL();

    // ---- coming on screen and leaving it (the window calls these on show and hide)
    void appeared();
    void disappeared();
    bool isOnScreen() const { return m_onScreen; }
    bool isAppearanceTaskRunning() const { return m_appearance.isRunning(); }

Q_SIGNALS:
    // A stored setting of the table changed, whoever wrote it.
    void settingChanged(const QString& key);
    void selectedTabChanged();
    // View state loaded or changed outside the user's hands (start-up work, hand-off).
    void stateChanged();
    void mcpServerStateChanged();
    // What the user changed or asked for that the rest of the program acts on.
    void checkForUpdatesRequested();
    void autoUpdateChanged(bool on);
    void historySettingsChanged();
    void triggersChanged();
    void manageHistoryRequested();
    void phoneSyncChanged();
    void openPhoneSyncFolderRequested();
    void mcpSettingsChanged();
    void regenerateMCPTokenRequested();

private:
    std::function<EngineList()> engineList() const;
    // The popup stay time the window stores for a stored one (nullopt: leave it as it is).
    static std::optional<double> snappedStayTime(const QVariant& stored);
    QCoro::Task<> runAppearanceTask(CancellationToken token);
    void loadChoices();
    void takeImportRequest();

    Callbacks m_callbacks;
    Environment m_env;
    // Built before the tabs' models, which read and write the settings through it.
    SettingsTable m_table;
    std::optional<SettingsTab> m_selectedTab = SettingsTab::general;
    ShownChoices m_choices;
    QMap<QString, QString> m_hotKeyErrors;
    std::optional<QString> m_initialTabRawValue;
    std::optional<QString> m_initialExpandedBuiltInID;
    bool m_onScreen = false;
    bool m_autoUpdateEnabled = true;
    TaskSlot m_appearance;
    std::unique_ptr<EngineModel> m_engine;
    std::unique_ptr<AIToolsModel> m_aiTools;
    std::unique_ptr<DictionaryModel> m_dictionary;
    std::unique_ptr<DictationStepsModel> m_steps;
    // Children of this model, like the views that find them through it.
    ActionBuilderModel* m_builder = nullptr;
    BuiltInActionsModel* m_builtIns = nullptr;
    CustomActionListModel* m_customList = nullptr;
};
