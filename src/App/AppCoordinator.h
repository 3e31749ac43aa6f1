#pragma once

#include "App/ImageRoad.h"
#include "App/ProgramSwitch.h"
#include "Actions/ActionContext.h"
#include "Actions/ActionExecutor.h"
#include "Actions/SharedAction.h"
#include "Actions/AutoActionRules.h"
#include "Actions/TextAction.h"
#include "Clipboard/ClipItem.h"
#include "Clipboard/CopyEvent.h"
#include "Clipboard/PasteInterceptor.h"
#include "Actions/ActionSequence.h"
#include "Actions/DictationAutomation.h"
#include "Actions/DictationAutomationRunner.h"
#include "Dictation/DictationController.h"
#include "History/HistoryImageAction.h"
#include "Dictation/DictationHoldPolicy.h"
#include "HotKeys/HotKeyManager.h"
#include "HotKeys/SystemShortcutConflict.h"
#include "Images/ColorAnalyzer.h"
#include "Images/ImageCopyEvent.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPToolbox.h"
#include "Popup/PopupModel.h"
#include "Actions/PopupPhase.h"
#include "Base/Clock.h"
#include "Base/NewFile.h"
#include "Platform/Logger.h"
#include "Base/TaskSlot.h"
#include "Platform/Uptime.h"
#include "Platform/Workspace.h"
#include "Providers/LLMProvider.h"
#include "Actions/Destination.h"
#include "Settings/AIToolsModel.h"
#include "Settings/DiagnosticsExport.h"
#include "Settings/SoftwareUpdater.h"
#include "Sync/PhoneSyncManager.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class ActionExecutor;
class CopyRoad;
class DesktopActionContext;
class DictationDeliveryRoad;
class DictationRoad;
class HistoryWindows;
class HotKeysRoad;
class MCPRoad;
class PasteKeyAnswers;
class PasteKeysRoad;
class PhoneTextRoad;
class PickerAnswers;
class PickerRoad;
class SettingsRoad;
class StatusMenuAnswers;
class StatusMenuRoad;
class ActionImportRequest;
class ActionSequenceStore;
class ActionCatalogue;
class CustomActionStore;
class DisplaySession;
class ExcludedApps;
class LastPasteRecorder;
class LinkPreviewService;
class SemanticHistorySearch;
class HistorySearchCaches;
class HistorySearchWarmup;
class ImageWorker;
class QThreadPool;
class AppleScriptRunner;
class ArchiveWriter;
class CloudFolder;
class DictationModelStore;
class LocalModelSource;
class MLXModelRuntime;
class MLXModelStore;
class OllamaResolveCache;
class Pasteboard;
class ShortcutRunner;
class SpellChecker;
class TextRecognizer;
class ClipboardHistoryStore;
class GlobalHotKeys;
class HistoryManagerWindowController;
class HistoryWindowController;
class KeySynthesizer;
class Keychain;
class KeyTap;
class MenuBarModel;
class OnboardingWindowController;
class PasteboardWatcher;
class PopupPanelController;
class RegionSelector;
class ScreenCapturer;
class ScriptRunner;
class QNetworkAccessManager;
class QSystemTrayIcon;
class ServicesBus;
class ServicesProvider;
class SettingsWindowController;
class StatusMenuView;
class UserDefaults;

// The composition root: builds every long-lived service once, builds the roads between them
// (each holding the services it uses), wires the roads to the services and to each other, and
// starts them in order. Lives until the process ends. Main thread only.
class AppCoordinator : public QObject {
    Q_OBJECT
public:
    // Text recognition of PNG bytes; throws ProviderError.
    using TextExtraction = ImageRoad::TextExtraction;

    // The outside facilities and the stores the services share: main() hands in this machine's
    // own (LinuxEnvironment), a test its doubles. The coordinator hands them on by reference and
    // builds none itself: every member has to be handed in, and it throws std::invalid_argument
    // naming the first one left empty. Only the two switches and `trace` may stay as they are.
    struct Environment {
        Clock* clock = nullptr;
        UserDefaults* defaults = nullptr;
        Pasteboard* pasteboard = nullptr;
        Workspace* workspace = nullptr;
        ArchiveWriter* archiveWriter = nullptr;
        AppleScriptRunner* appleScript = nullptr;
        ShortcutRunner* shortcuts = nullptr;
        CloudFolder* cloudFolder = nullptr;
        SpellChecker* spellChecker = nullptr;
        KeyTap* keyTap = nullptr;
        KeySynthesizer* keySynthesizer = nullptr;
        GlobalHotKeys* globalHotKeys = nullptr;
        // The one network access every request goes through (engines, webhooks, link cards).
        QNetworkAccessManager* network = nullptr;
        // Runs script actions, and holds the helper that waits for the next run.
        ScriptRunner* scripts = nullptr;
        // The user's home folder, where file destinations write, and the call that hard-links a
        // finished file under its name.
        QString homeFolder;
        NewFile::LinkCall hardLink;
        // Builds the popup over the sequence store and the action catalogue the coordinator hands it.
        std::function<std::unique_ptr<PopupPanelController>(const ActionSequenceStore&, const ActionCatalogue&)> makePopup;
        // The former product's settings, opened when asked; nullptr when they cannot be opened.
        std::function<std::unique_ptr<UserDefaults>()> legacyDefaults;
        LLMProviderPtr ollamaProvider;
        LLMProviderPtr mlxProvider;
        // Show the tray icon placeholder (off in tests).
        bool trayIcon = true;
        // Claim the program's well-known name on the session bus. Off in tests: the bus is
        // shared by tests running side by side, and the name can have only one owner.
        bool claimBusName = true;
        // The dictation session's speech engine, microphone and files; the clock is the one above.
        DictationController::Environment dictation;
        // The one worker of full-size image work, and text recognition of an image.
        ImageWorker* imageWorker = nullptr;
        TextExtraction extractText;
        // The region screenshot tool (the X server asks nobody to let a program read the screen).
        RegionSelector* regionSelector = nullptr;
        // Asks for a folder to save an image into; nothing when cancelled.
        std::function<std::optional<QString>()> chooseFolder;
        // The settings window's places on this machine: the AI Tools tab's extension folders and
        // the bundle's bridge program and output folder; the Support section's report folder,
        // actions file and downloads folder; and the clock that times the Engine tab's test.
        AIToolsModel::Environment aiTools;
        DiagnosticsExport::Environment diagnostics;
        UptimeSource engineUptime;
        // The desktop's web browsers for the action builder's picker, and whether Ollama is
        // installed here (an imported action keeps it as its engine only then).
        std::function<QList<Destination::PickerEntry>()> installedBrowsers;
        std::function<bool()> ollamaInstalled;
        // Told the name of each construction and start step, in order (tests); may stay empty.
        std::function<void(const QString&)> trace;
        // Where the MCP token is kept, and where new ones come from.
        Keychain* keychain = nullptr;
        MCPConfig::RandomFill random;
        // The stores the services share.
        ActionImportRequest* importRequest = nullptr;
        ExcludedApps* excludedApps = nullptr;
        // The caches the history's search keeps (the store's, the warm-up's and the picker's).
        HistorySearchCaches* searchCaches = nullptr;
        ClipboardHistoryStore* historyStore = nullptr;
        ActionSequenceStore* sequenceStore = nullptr;
        CustomActionStore* customActions = nullptr;
        // Every runnable action: the built-ins, then `customActions`.
        ActionCatalogue* catalogue = nullptr;
        // The speech model's state for the status menu (its warmup is dictation.warmup).
        DictationModelStore* dictationModels = nullptr;
        // The local model's files, and the one runtime that holds it in memory.
        MLXModelStore* localModelStore = nullptr;
        MLXModelRuntime* localModelRuntime = nullptr;
        // The model the Ollama engines chose per server.
        OllamaResolveCache* ollamaCache = nullptr;
        // The desktop session the program was started in.
        DisplaySession* displaySession = nullptr;
        // The meaning search over its sentence model, and the cards of copied links, both kept
        // beside the history.
        SemanticHistorySearch* semanticSearch = nullptr;
        LinkPreviewService* linkPreviews = nullptr;
    };

    static constexpr double kTourDelaySeconds = 0.4;
    static constexpr double kWarmupDelaySeconds = 3.0;

    explicit AppCoordinator(Environment environment, QObject* parent = nullptr);
    ~AppCoordinator() override;

    // Called once, right after construction.
    void start();

    // --- Services (owned unless noted).
    PasteboardWatcher& watcher() { return *m_watcher; }
    PhoneSyncManager& phoneSync() { return *m_phoneSync; }
    PasteInterceptor& interceptor() { return *m_interceptor; }
    PopupPanelController& popup() { return *m_popup; }
    SettingsWindowController& settingsWindow() { return *m_settingsWindow; }
    OnboardingWindowController& onboardingWindow() { return *m_onboardingWindow; }
    HotKeyManager& hotKeys() { return *m_hotKeys; }
    ClipboardHistoryStore& historyStore() { return *m_historyStore; }
    HistorySearchWarmup& searchWarmup() { return *m_searchWarmup; }
    DictationController& dictation() { return m_dictation; }
    MCPServer& mcpServer() { return *m_mcpServer; }
    SoftwareUpdater& updater() { return m_updater; }
    ActionImportRequest& importRequest() { return *m_importRequest; }
    // Created on first access.
    HistoryWindowController& historyWindow();
    HistoryManagerWindowController& historyManagerWindow();
    bool hasHistoryWindow() const;
    ActionExecutor& executor() { return *m_executor; }
    ScreenCapturer& screenCapturer() { return *m_capturer; }
    // The three engines in preference order, resolved at each call.
    EngineList engineChain() const;
    // The same, as what the services that ask the engines are handed.
    std::function<EngineList()> engineSource();
    QSystemTrayIcon* trayIcon() const;
    MenuBarModel& menuBar() { return *m_menuBar; }
    ServicesProvider& servicesProvider() { return *m_servicesProvider; }
    MCPToolbox& mcpTools() { return *m_mcpTools; }

    // --- The roads.
    CopyRoad& copyRoad() { return *m_copyRoad; }
    PasteKeysRoad& pasteKeysRoad() { return *m_pasteKeysRoad; }
    HotKeysRoad& hotKeysRoad() { return *m_hotKeysRoad; }
    PickerRoad& pickerRoad() { return *m_pickerRoad; }
    ImageRoad& imageRoad() { return *m_imageRoad; }
    DictationRoad& dictationRoad() { return *m_dictationRoad; }
    DictationDeliveryRoad& dictationDeliveryRoad() { return *m_dictationDeliveryRoad; }
    MCPRoad& mcpRoad() { return *m_mcpRoad; }
    PhoneTextRoad& phoneTextRoad() { return *m_phoneTextRoad; }
    SettingsRoad& settingsRoad() { return *m_settingsRoad; }
    StatusMenuRoad& statusMenuRoad() { return *m_statusMenuRoad; }
    // What the key tap and the picker ask while they run.
    PasteKeyAnswers& pasteKeyAnswers() { return *m_pasteKeyAnswers; }
    PickerAnswers& pickerAnswers() { return *m_pickerAnswers; }

    // --- Start-up.
    void migrateLegacyDefaultsIfNeeded();

    // Stops every run a new one replaces: the popup's action, the image and stack runs and the
    // post-dictation delivery.
    void cancelInFlightWork();

private:
    void trace(const QString& step) const;
    void installTrayIcon();
    void buildRoads();
    void buildWindows();

    Environment m_env;
    Clock& m_clock;
    UserDefaults& m_defaults;
    // Which hot-key combinations other programs hold, asked of the desktop's hot-key layer.
    SystemShortcutConflict m_shortcutConflicts;
    ActionImportRequest* m_importRequest = nullptr;
    ExcludedApps* m_excludedApps = nullptr;
    ClipboardHistoryStore* m_historyStore = nullptr;
    DictationController m_dictation;
    SoftwareUpdater m_updater;
    ProgramSwitch m_programSwitch;  // the status menu's Enabled, asked by the roads it stops
    Logger m_logger{QStringLiteral("app")};

    // In the order they are built.
    LLMProviderPtr m_ollamaProvider;
    LLMProviderPtr m_mlxProvider;
    std::unique_ptr<LastPasteRecorder> m_lastPaste;
    std::unique_ptr<PasteboardWatcher> m_watcher;
    std::unique_ptr<PopupPanelController> m_popup;
    std::unique_ptr<ScreenCapturer> m_capturer;
    std::unique_ptr<QThreadPool> m_searchWarmupQueue;  // one low-priority thread; outlives the warm-up
    std::unique_ptr<HistorySearchWarmup> m_searchWarmup;
    std::unique_ptr<PickerAnswers> m_pickerAnswers;
    std::unique_ptr<HistoryWindows> m_historyWindows;
    std::unique_ptr<PasteKeyAnswers> m_pasteKeyAnswers;
    std::unique_ptr<PasteInterceptor> m_interceptor;
    std::unique_ptr<HotKeyManager> m_hotKeys;
    std::unique_ptr<ServicesProvider> m_servicesProvider;
    // What a context-using action is given; answers the executor without reaching a road.
    std::unique_ptr<DesktopActionContext> m_actionContext;
    std::unique_ptr<ActionExecutor> m_executor;
    std::unique_ptr<MCPToolbox> m_mcpTools;  // outlives the server, whose calls reach it
    std::unique_ptr<MCPServer> m_mcpServer;

    // The roads and windows, in the order they are built; each holds only the services it uses.
    std::unique_ptr<DictationDeliveryRoad> m_dictationDeliveryRoad;
    std::unique_ptr<ImageRoad> m_imageRoad;
    std::unique_ptr<PickerRoad> m_pickerRoad;
    std::unique_ptr<DictationRoad> m_dictationRoad;
    std::unique_ptr<HotKeysRoad> m_hotKeysRoad;
    std::unique_ptr<MCPRoad> m_mcpRoad;
    std::unique_ptr<PhoneTextRoad> m_phoneTextRoad;
    std::unique_ptr<PhoneSyncManager> m_phoneSync;
    std::unique_ptr<LocalModelSource> m_localModelSource;  // the Engine tab's view of the store
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    std::unique_ptr<OnboardingWindowController> m_onboardingWindow;
    std::unique_ptr<CopyRoad> m_copyRoad;
    std::unique_ptr<PasteKeysRoad> m_pasteKeysRoad;
    std::unique_ptr<StatusMenuAnswers> m_statusMenuAnswers;
    std::unique_ptr<MenuBarModel> m_menuBar;
    std::unique_ptr<StatusMenuRoad> m_statusMenuRoad;
    std::unique_ptr<SettingsRoad> m_settingsRoad;

    // Made by start().
    std::unique_ptr<StatusMenuView> m_statusMenuView;  // the tray face; none without a tray
    std::unique_ptr<ServicesBus> m_servicesBus;
    std::unique_ptr<ClockTimer> m_tourTimer;
    std::unique_ptr<ClockTimer> m_warmupTimer;
};
