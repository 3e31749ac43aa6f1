#pragma once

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
#include "Images/ColorAnalyzer.h"
#include "Images/ImageCopyEvent.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPToolbox.h"
#include "Popup/PopupModel.h"
#include "Actions/PopupPhase.h"
#include "Base/Clock.h"
#include "Platform/Logger.h"
#include "Base/TaskSlot.h"
#include "Platform/Workspace.h"
#include "Providers/LLMProvider.h"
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
class ActionImportRequest;
class ExcludedApps;
class LastPasteRecorder;
class LinkPreviewService;
class SemanticHistorySearch;
class AppleOnDeviceProvider;
class AppleScriptRunner;
class ArchiveWriter;
class CloudFolder;
class DictationModelStore;
class LocalModelSource;
class MLXModelRuntime;
class MLXModelStore;
class OllamaResolveCache;
class OnDeviceLanguageModel;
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
class ScreenRecordingPermission;
class QSystemTrayIcon;
class ServicesBus;
class ServicesProvider;
class SettingsWindowController;
class StatusMenuView;
class UserDefaults;

// The composition root: builds every long-lived service once, wires them together through
// their callbacks, applies the stored settings that decide which services run, and runs the
// roads between them (a copy to the popup and an action, the paste keys, the popup keys, the
// global hot keys). Lives until the process ends. Main thread only.
class AppCoordinator : public QObject {
    Q_OBJECT
public:
    // What the coordinator needs of the desktop; every member has a default (the real one).
    // Text recognition of PNG bytes; throws ProviderError.
    using TextExtraction = std::function<QCoro::Task<QString>(QByteArray)>;

    // The outside facilities: main() sets each to this machine's own (LinuxEnvironment), a test
    // to its doubles. The coordinator hands them on by reference and never looks one up itself;
    // it throws std::invalid_argument naming the desktop facility left empty (the pasteboard,
    // workspace, script and shortcut runners, key tap, key synthesizer and global hot keys).
    struct Environment {
        Clock* clock = nullptr;
        UserDefaults* defaults = nullptr;
        Pasteboard* pasteboard = nullptr;
        Workspace* workspace = nullptr;
        ArchiveWriter* archiveWriter = nullptr;
        TextRecognizer* textRecognizer = nullptr;
        AppleScriptRunner* appleScript = nullptr;
        ShortcutRunner* shortcuts = nullptr;
        CloudFolder* cloudFolder = nullptr;
        OnDeviceLanguageModel* onDeviceModel = nullptr;
        SpellChecker* spellChecker = nullptr;
        KeyTap* keyTap = nullptr;
        KeySynthesizer* keySynthesizer = nullptr;
        GlobalHotKeys* globalHotKeys = nullptr;
        std::function<std::unique_ptr<PopupPanelController>()> makePopup;
        // The former product's settings; nullptr when they cannot be opened.
        std::function<std::unique_ptr<UserDefaults>()> legacyDefaults;
        std::shared_ptr<AppleOnDeviceProvider> appleProvider;
        LLMProviderPtr ollamaProvider;
        LLMProviderPtr mlxProvider;
        // Show the tray icon placeholder (off in tests).
        bool trayIcon = true;
        // Claim the program's well-known name on the session bus. Off in tests: the bus is
        // shared by tests running side by side, and the name can have only one owner.
        bool claimBusName = true;
        // The dictation session's speech engine, microphone and files; the clock is the one above.
        DictationController::Environment dictation;
        // Text recognition (default: Tesseract on the thread pool).
        TextExtraction extractText;
        // The region screenshot tool and the screen permission (default: the X11 overlay; granted).
        RegionSelector* regionSelector = nullptr;
        ScreenRecordingPermission* screenRecording = nullptr;
        // Asks for a folder to save an image into; nothing when cancelled (default: a folder dialog).
        std::function<std::optional<QString>()> chooseFolder;
        // Told the name of each construction and start step, in order (tests).
        std::function<void(const QString&)> trace;
        // Where the MCP token is kept and where new ones come from; the system's when unset.
        Keychain* keychain = nullptr;
        MCPConfig::RandomFill random;
        // The stores the services share: a test hands in its own, and the coordinator builds the
        // program's own of each left unset.
        ActionImportRequest* importRequest = nullptr;
        ExcludedApps* excludedApps = nullptr;
        // The speech model's state for the status menu (its warmup is dictation.warmup).
        DictationModelStore* dictationModels = nullptr;
        // The local model's files, and the one runtime that holds it in memory.
        MLXModelStore* localModelStore = nullptr;
        MLXModelRuntime* localModelRuntime = nullptr;
        // The model the Ollama engines chose per server.
        OllamaResolveCache* ollamaCache = nullptr;
    };

    static constexpr double kCopyArmSeconds = 1.5;
    static constexpr double kTourDelaySeconds = 0.4;
    static constexpr double kWarmupDelaySeconds = 3.0;
    static constexpr double kTrustPollSeconds = 2.0;
    static constexpr double kPromptTimeoutSeconds = 120;
    static const QString kImageSaveFolderKey;  // the folder an image was last saved into
    // The engine named in the popup's results of a dictation.
    static inline const QString kDictationEngineName = QStringLiteral("PocketSphinx");
    static inline const QString kPickTrigger = QStringLiteral("/pick");
    static inline const QString kAdHocInstructions = QStringLiteral(
        "Carry out the user's instruction using the text provided. Reply with only the result — no preamble, no "
        "explanation, no restating the request, no Markdown code fences, and no quotation marks. Be as concise as the "
        "task allows: when a single value or short phrase fully answers, reply with just that (for example \"Boise\", "
        "not \"The capital of Idaho is Boise.\").");

    explicit AppCoordinator(Environment environment, QObject* parent = nullptr);
    ~AppCoordinator() override;

    // Called once, right after construction.
    void start();

    // --- Services (owned unless noted).
    PasteboardWatcher& watcher() { return *m_watcher; }
    PhoneSyncManager& phoneSync() { return m_phoneSync; }
    PasteInterceptor& interceptor() { return *m_interceptor; }
    PopupPanelController& popup() { return *m_popup; }
    SettingsWindowController& settingsWindow() { return *m_settingsWindow; }
    OnboardingWindowController& onboardingWindow() { return *m_onboardingWindow; }
    HotKeyManager& hotKeys() { return *m_hotKeys; }
    ClipboardHistoryStore& historyStore() { return *m_historyStore; }  // shared, not owned
    DictationController& dictation() { return m_dictation; }
    MCPServer& mcpServer() { return *m_mcpServer; }
    SoftwareUpdater& updater() { return m_updater; }
    ActionImportRequest& importRequest() { return *m_importRequest; }
    // Created on first access.
    HistoryWindowController& historyWindow();
    HistoryManagerWindowController& historyManagerWindow();
    // Hands the history store its text recognition (AppCoordinatorImages.cpp).
    void installTextRecognition();
    ActionExecutor& executor();
    bool hasHistoryWindow() const { return m_historyWindow != nullptr; }
    // The three engines in preference order, resolved at each call.
    EngineList engineChain() const;
    // The same, as what the services that ask the engines are handed.
    std::function<EngineList()> engineSource();

    // --- State.
    bool isEnabled() const { return m_isEnabled; }
    bool pendingCopyPopup() const { return m_pendingCopyPopup; }
    const std::optional<SharedAction>& pendingSharedAction() const { return m_pendingSharedAction; }
    bool isTrustPolling() const { return m_trustPollTimer != nullptr; }
    // No MCP start or stop is queued or running.
    bool isMCPSettled() const;
    QSystemTrayIcon* trayIcon() const;
    MenuBarModel& menuBar() { return *m_menuBar; }
    ServicesProvider& servicesProvider() { return *m_servicesProvider; }

    // --- The status menu's switches (wired by the menu).
    void setEnabled(bool enabled);
    void revert();
    bool canRevert();
    void pauseHistory(const QString& durationRawValue);

    // --- Start-up.
    void migrateLegacyDefaultsIfNeeded();
    void handleOpenedFiles(const QList<QUrl>& urls);

    // --- The copy road.
    void applyTriggers();
    void handleCopy(const CopyEvent& event);
    void handleImageCopy(const ImageCopyEvent& event);
    void handleRemoteHandoff(const CopyEvent& event);
    // --- The phone text road (AppCoordinatorPhone.cpp).
    // Records a text from the phone and queues the phone action on it; true when the text was
    // kept (recorded, or taken by an action that can run).
    bool handlePhoneText(const QString& text);
    void startNextPhoneText();
    void cancelPhoneTexts();
    static QCoro::Task<> runPhoneText(QPointer<AppCoordinator> self, QString text, TextAction action,
                                      CancellationToken token);
    void armCopyPopup();
    void disarmCopyPopup();
    bool consumeCopyShortcutCopy();
    void cancelInFlightWork();
    void demoCopy(const QString& text);
    // The welcome tour's collaborators.
    void wireOnboarding();
    std::optional<AutoActionRules::Target> defaultAutoTarget(const ClipItem& clip);
    bool isExcludedApp(const QString& bundleID) const;
    void acceptInstallOffer();
    void prewarm();

    // --- Paste keys, typed trigger and popup commands.
    PasteKeyDecision decidePasteKey();
    void handleTextTrigger(int deleteChars);
    void pasteOriginal();
    bool handlePopupKey(PopupNavKey key);
    void runCopyPrompt(const QString& prompt, const CopyEvent& event);
    static TextAction adHocPromptAction(const QString& prompt, const std::optional<QString>& followUpOrigin);
    ActionContext captureActionContext(const CopyEvent& event);
    std::optional<RunningApp> frontmostPasteTarget();
    bool isPopupVisibleForKeys();

    // --- Global hot keys: each gives whether the requested state is in force.
    bool applyCaptureHotKey(const std::optional<QString>& choice = std::nullopt);
    bool applyHistoryHotKey(const std::optional<QString>& choice = std::nullopt);
    bool applyOverrideHotKey(const std::optional<QString>& choice = std::nullopt);
    bool applyDictateHotKey(const std::optional<QString>& choice = std::nullopt);
    void toggleHistoryPicker();
    void toggleOverrideForFrontmostApp();
    void captureRegion();
    ScreenCapturer& screenCapturer();
    void dictateHotKeyPressed();
    void dictateHotKeyReleased();
    void toggleDictation();

    // --- Dictation (AppCoordinatorDictation.cpp).
    void applyDictationOutcome(DictationHoldPolicy::Outcome outcome);
    void startDictation();
    // Stops the session; a stop that abandoned a preparing one closes its popup.
    void stopDictation();
    void resetDictationSegmentSession(const std::optional<RunningApp>& pinning);
    void pauseStopDictation();
    void silenceEndDictation();
    void dictationFinished(const DictationTranscript& transcript);
    void saveDictation(PopupModel::DictationSaveChoice choice, const DictationTranscript& transcript);
    void saveDictationFile(const QString& text);
    const std::optional<RunningApp>& dictationPasteTarget() const { return m_dictationPasteTarget; }
    // Drops the post-dictation steps and the segment delivery in flight.
    void cancelDictationAutomation();

    // --- Post-dictation steps and segment delivery (AppCoordinatorDictationSteps.cpp).
    void runDictationAutomation(const QList<DictationAutomation::Step>& steps, const DictationTranscript& transcript);
    bool writeDictationResult(const DictationAutomationRunner::Delivery& delivery);
    void dictationSegmentClosed(const DictationTranscript& segment);
    void recordDictationSessionText(const QString& text);
    void startDictationSegmentDrain();
    void finishSegmentedDictation(const DictationTranscript& tail);
    // Asks where a transcript goes (folder, proposed name); an empty path when cancelled. The
    // desktop's save dialog unless a test sets it.
    std::function<QString(const QString& folder, const QString& name)> dictationSavePanel;
    void applyMCPState();

    // --- Image actions on the popup's image (AppCoordinatorImages.cpp).
    void extractTextFromClipboardImage();
    void analyzeClipboardImageColors();
    void analyzeClipboardImageStats();
    void runImageChain(const TextAction& action);
    void saveClipboardImage(const QString& query);
    void browseFolderAndSave();
    void quickSaveImage(const QString& folder);
    void revealSavedImage(const QString& path);
    // A capture's end: the image popup for a new clipboard image, unless the copy road shows it.
    void handleCaptureFinished(qint64 changeCountAtStart);
    void presentScreenRecordingGuidance();
    // An image as text for an action: its recognised text (trimmed; throws ProviderError), its
    // colour report or its statistics report ("" when the image gives none).
    static QCoro::Task<QString> imageStageText(ImageSource source, QByteArray png, TextExtraction extract = {});

    // --- The history picker's road (AppCoordinatorPicker.cpp; image actions in AppCoordinatorImages.cpp).
    QList<TextAction> historyActions(const ClipItem& clip) const;
    static QList<HistoryImageAction> historyImageActions(const ClipItem& clip);
    QList<TextAction> stackActions(const QList<ClipItem>& clips) const;
    // The stack's text clips joined by line feeds; image clips add nothing.
    static QString stackText(const QList<ClipItem>& clips);
    // The short kind label of a clip ("Link", "Rich Text", …; "Text" without a kind).
    static QString kindLabel(const ClipItem& clip);
    // What the popup says when the window the picker was opened over did not come back.
    static QString pasteTargetMissedMessage(const QString& appName);
    void handleHistoryPaste(const ClipItem& clip, bool plainOnly);
    void pasteHistoryItem(const ClipItem& clip, bool plainOnly);
    // The manager window's copy: the clip back on the clipboard, no paste.
    void copyHistoryItem(const ClipItem& clip);
    void runHistoryAction(const ClipItem& clip, const TextAction& action, const std::optional<QString>& language);
    void runHistorySequence(const ClipItem& clip, const ActionSequence& sequence, const QList<TextAction>& steps);
    void runHistoryPrompt(const ClipItem& clip, const QString& prompt);
    void runHistoryImageAction(const ClipItem& clip, const HistoryImageAction& entry);
    void pasteStack(const QList<ClipItem>& clips);
    void runStackAction(const QList<ClipItem>& clips, const TextAction& action, const std::optional<QString>& language);
    // Erases the typed trigger: that many Backspaces; none for a count below 1.
    void deleteCharsBeforePaste(int count);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void trace(const QString& step) const;
    void startTrustPolling();
    void promptForAccessibilityOnce();
    // MCP transitions, one after another (AppCoordinatorMCP.cpp).
    void enqueueMCPTransition(std::function<QCoro::Task<>()> operation);
    void regenerateMCPToken();
    static QCoro::Task<> mcpTransition(QPointer<AppCoordinator> self, bool run);
    static QCoro::Task<> restartTransition(QPointer<AppCoordinator> self);
    static QCoro::Task<> regenerateTransition(QPointer<AppCoordinator> self);
    static QCoro::Task<> runMCPQueue(QPointer<AppCoordinator> self);
    void installTrayIcon();
    bool applyHotKey(HotKeyManager::ID id, const std::optional<QString>& choice, const QString& name,
                     std::function<void()> action, std::function<void()> onRelease = {});
    void wireWatcher();
    void wireInterceptor();
    void wirePopup();
    void wireDictation();
    void wireDictationModel();
    void dictationStatusChanged(DictationController::Status status);
    static QCoro::Task<> runDictationSteps(QPointer<AppCoordinator> self, QList<DictationAutomation::Step> steps,
                                           DictationTranscript transcript, QList<TextAction> actions,
                                           QString description, CancellationToken token);
    void dictationStepsEnded(const DictationAutomationRunner::Outcome& outcome, const QList<DictationAutomation::Step>& steps,
                             const DictationTranscript& transcript, const QString& description);
    static QCoro::Task<std::optional<QString>> pasteDictationResult(QPointer<AppCoordinator> self,
                                                                    DictationAutomationRunner::Delivery delivery,
                                                                    CancellationToken token);
    static QCoro::Task<> drainDictationSegments(QPointer<AppCoordinator> self, CancellationToken token);
    static QCoro::Task<> deliverDictationSegment(QPointer<AppCoordinator> self, DictationTranscript segment,
                                                 CancellationToken token);
    // Nothing when pasted; `notPosted` is set when the paste keys could not be posted.
    std::optional<QString> pasteDictationSegment(const DictationAutomationRunner::Delivery& delivery,
                                                 const std::optional<RunningApp>& target, bool* notPosted = nullptr);
    bool writeDictationSegment(const QString& text);
    void finishSegmentTail(const DictationTranscript& tail);
    std::optional<RunningApp> liveDictationTarget(const std::optional<RunningApp>& app);
    void showDictationResult(const PopupPhase::Done& done);
    double dictationUptime() const;
    void wireExecutor();
    void wireOthers();
    void wireHistoryWindows();
    void wirePicker();
    // Whether the picker's delivery in progress may type into its window (true outside one).
    bool pickerMayPaste() const;
    void showPasteTargetMissed();
    // After a pick was written: the paste into the picker's window, or why there is none.
    void pasteWrittenPick(const QString& untrustedLine);
    CopyEvent historyCopyEvent(const ClipItem& clip, qint64 changeCount, bool hasRichText) const;
    // Writes a text clip back with its rich flavors; its copy event.
    CopyEvent writeClipBack(const ClipItem& clip);
    std::optional<QByteArray> readClipImage(const ClipItem& clip) const;
    struct StackRun {
        QList<ClipItem> clips;
        QStringList texts;
        TextAction action;
        std::optional<QString> language;
        QString title;
        bool mayPaste = true;
    };
    static QCoro::Task<> runStackTask(QPointer<AppCoordinator> self, StackRun run, CancellationToken token);
    static QCoro::Task<> runHistoryImageTask(QPointer<AppCoordinator> self, ClipItem clip, HistoryImageAction entry,
                                             QByteArray png, bool mayPaste, CancellationToken token);
    static QCoro::Task<std::optional<QString>> toolsTransform(QPointer<AppCoordinator> self, QString text,
                                                              TextAction action, std::optional<QString> language);
    void showImportReview(const SharedAction& action);
    void setUpImageTools();
    void wireImageActions();
    void startImageReport(ImageSource source);
    void showImageResult(const QString& engine, bool pasted, const QString& text,
                         std::optional<QList<ColorAnalyzer::DominantColor>> colors,
                         std::optional<ImageSource> chainSource, std::optional<QString> label = std::nullopt);
    static QCoro::Task<> runImageReport(QPointer<AppCoordinator> self, ImageSource source, ImageCopyEvent event,
                                        CancellationToken token);
    static QCoro::Task<> runImageChainTask(QPointer<AppCoordinator> self, TextAction action, ImageCopyEvent event,
                                           CancellationToken token);
    static QCoro::Task<> saveByPhrase(QPointer<AppCoordinator> self, QString query, ImageCopyEvent event,
                                      CancellationToken token);
    static QCoro::Task<> saveImage(QPointer<AppCoordinator> self, ImageCopyEvent event, QString folder,
                                   CancellationToken token);

    Environment m_env;
    Clock& m_clock;
    UserDefaults& m_defaults;
    std::unique_ptr<RegionSelector> m_ownRegionSelector;
    std::unique_ptr<ScreenRecordingPermission> m_ownScreenRecording;
    std::unique_ptr<ScreenCapturer> m_capturer;
    std::unique_ptr<ActionImportRequest> m_ownImportRequest;
    ActionImportRequest* m_importRequest = nullptr;
    std::unique_ptr<ExcludedApps> m_ownExcludedApps;
    ExcludedApps* m_excludedApps = nullptr;
    std::unique_ptr<LastPasteRecorder> m_lastPaste;

    // In the order they are built.
    std::unique_ptr<PasteboardWatcher> m_watcher;
    PhoneSyncManager m_phoneSync;
    std::unique_ptr<PasteInterceptor> m_interceptor;
    std::unique_ptr<PopupPanelController> m_popup;
    std::unique_ptr<LocalModelSource> m_localModelSource;  // the Engine tab's view of the store
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    std::unique_ptr<OnboardingWindowController> m_onboardingWindow;
    std::unique_ptr<HotKeyManager> m_hotKeys;
    QSet<quint32> m_takenHotKeys;  // hot keys another program held when they were registered
    ClipboardHistoryStore* m_historyStore = nullptr;
    std::unique_ptr<LinkPreviewService> m_linkPreviews;
    std::unique_ptr<SemanticHistorySearch> m_semanticSearch;
    std::unique_ptr<HistoryWindowController> m_historyWindow;
    std::unique_ptr<HistoryManagerWindowController> m_historyManagerWindow;
    DictationController m_dictation;
    std::unique_ptr<MCPToolbox> m_mcpTools;  // outlives the server, whose calls reach it
    std::unique_ptr<MCPServer> m_mcpServer;
    // MCP transitions run one at a time in the order queued; the runner is kept while it works.
    std::deque<std::function<QCoro::Task<>()>> m_mcpQueue;
    bool m_mcpTransitioning = false;
    std::optional<QCoro::Task<>> m_mcpRunner;
    SoftwareUpdater m_updater;
    std::shared_ptr<AppleOnDeviceProvider> m_appleProvider;
    LLMProviderPtr m_ollamaProvider;
    LLMProviderPtr m_mlxProvider;
    std::unique_ptr<ActionExecutor> m_executor;
    Logger m_logger{QStringLiteral("app")};
    std::unique_ptr<MenuBarModel> m_menuBar;
    std::unique_ptr<StatusMenuView> m_statusMenuView;  // the tray face; none without a tray
    std::unique_ptr<ServicesProvider> m_servicesProvider;
    std::unique_ptr<ServicesBus> m_servicesBus;

    bool m_isEnabled = true;
    std::unique_ptr<ClockTimer> m_trustPollTimer;
    std::optional<SharedAction> m_pendingSharedAction;
    TaskSlot m_imageTask;
    TaskSlot m_stackTask;
    TaskSlot m_dictationAutomationTask;
    TaskSlot m_dictationSegmentTask;
    DictationHoldPolicy m_dictateHold;
    std::optional<RunningApp> m_dictationPasteTarget;
    std::optional<RunningApp> m_dictationSegmentTarget;
    bool m_dictationDidSegment = false;
    int m_dictationSegmentsDelivered = 0;
    std::optional<QUuid> m_dictationSessionClipID;
    QString m_dictationSessionText;
    qint64 m_dictationAutomationChangeCount = 0;
    QList<DictationTranscript> m_pendingDictationSegments;
    // The tail of a segmented dictation, waiting for the segments before it to be delivered.
    std::optional<DictationTranscript> m_dictationTail;
    // Phone texts run one at a time, in arrival order.
    struct PendingPhoneText {
        QString text;
        TextAction action;
    };
    QList<PendingPhoneText> m_phoneTexts;
    TaskSlot m_phoneTextTask;
    bool m_pendingCopyPopup = false;
    std::unique_ptr<ClockTimer> m_copyShortcutTimeout;
    std::unique_ptr<ClockTimer> m_tourTimer;
    std::unique_ptr<ClockTimer> m_warmupTimer;
    std::optional<ActionExecutor::Transformation> m_revertedTransformation;
};
