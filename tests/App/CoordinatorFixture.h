#pragma once

#include "Actions/ActionCatalogue.h"
#include "App/AppCoordinator.h"
#include "App/CopyRoad.h"
#include "App/DictationRoad.h"
#include "App/HotKeysRoad.h"
#include "App/ImageRoad.h"
#include "App/MCPRoad.h"
#include "App/PasteKeyAnswers.h"
#include "App/PasteKeysRoad.h"
#include "App/PhoneTextRoad.h"
#include "App/PickerAnswers.h"
#include "App/PickerRoad.h"
#include "App/StatusMenuRoad.h"
#include "Actions/ActionImportRequest.h"
#include "Actions/ActionSequenceStore.h"
#include "Actions/CustomActionStore.h"
#include "Actions/Destination.h"
#include "Actions/ScriptRunner.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ContextualTextEmbedder.h"
#include "Clipboard/ExcludedApps.h"
#include "Clipboard/HistorySearchCaches.h"
#include "Clipboard/LinkPreviewService.h"
#include "Clipboard/PasteboardWatcher.h"
#include "Clipboard/SemanticHistorySearch.h"
#include "Dictation/DictationModelStore.h"
#include "Dictation/DictationWarmup.h"
#include "Images/TextExtractor.h"
#include "MCP/MCPConfig.h"
#include "LocalModel/LinuxTokenizerLibrary.h"
#include "Platform/LinuxAppleScriptRunner.h"
#include "Platform/LinuxCloudFolder.h"
#include "Platform/LinuxMicrophonePermission.h"
#include "Platform/LinuxShortcutRunner.h"
#include "Platform/DisplaySession.h"
#include "Platform/Pasteboard.h"
#include "Platform/SystemClock.h"
#include "Images/ImageWorker.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Popup/PopupPanelController.h"
#include "Providers/EngineChain.h"
#include "Providers/MLXModelRuntime.h"
#include "Providers/MLXModelStore.h"
#include "Providers/OllamaResolveCache.h"
#include "support/EventLoopUtil.h"
#include "support/FakeArchiveWriter.h"
#include "support/FakeAudioInput.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/FixedRandomFill.h"
#include "support/FakeKeychain.h"
#include "support/FakeKeySynthesizer.h"
#include "support/FakeKeyTap.h"
#include "support/FakePasteboard.h"
#include "support/PopupDoubles.h"
#include "support/FakeProvider.h"
#include "support/FakeRegionSelector.h"
#include "support/FakeSentenceEmbedding.h"
#include "support/FakeSpeechEngine.h"
#include "support/FakeSpellChecker.h"
#include "support/FakeTextRecognizer.h"
#include "support/FakeWorkspace.h"
#include "support/ManualClock.h"
#include "support/ScriptedModelRuntime.h"
#include "support/SettingsPlaces.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>

// A coordinator over doubles of every desktop layer: in-memory defaults, a scripted clipboard,
// desktop, key tap, hot keys and popup window, a manual clock and a scripted "ollama" engine.
struct CoordinatorFixture {
    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>();
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    // This desktop has neither; their own layers say so, as the program's do.
    LinuxAppleScriptRunner appleScript;
    LinuxShortcutRunner shortcuts;
    FakeKeyTap keyTap;
    FakeKeySynthesizer synthesizer;
    FakeGlobalHotKeys hotKeys;
    HistorySearchCaches searchCaches;  // the store's, the meaning search's and the coordinator's
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<ExcludedApps> excluded;
    // The cloud folder phone sync uses (the home folder's unless a test hands in its own), a ZIP
    // writer, text recognition and a dictionary the tests script; an empty keychain.
    LinuxCloudFolder desktopCloud;
    CloudFolder* cloudFolder = &desktopCloud;
    FakeArchiveWriter zipWriter;
    FakeTextRecognizer recognizer;
    ImageWorker imageWorker;
    FakeSpellChecker spelling;
    FakeKeychain emptyKeychain;
    // A test's own custom actions and sequences; the program's (over these defaults) when unset.
    ActionSequenceStore* sequenceStore = nullptr;
    CustomActionStore* customActions = nullptr;
    ActionCatalogue* catalogue = nullptr;
    std::unique_ptr<ActionSequenceStore> ownSequences;
    std::unique_ptr<CustomActionStore> ownCustomActions;
    std::unique_ptr<ActionCatalogue> ownCatalogue;
    // The network access every request goes through; the tests send none to the outside.
    QNetworkAccessManager network;
    // The meaning search over a sentence model of the test's own, and the link cards, beside
    // the history.
    std::shared_ptr<FakeSentenceEmbedding::Script> sentences = std::make_shared<FakeSentenceEmbedding::Script>();
    std::unique_ptr<SemanticHistorySearch> semanticSearch;
    std::unique_ptr<LinkPreviewService> linkPreviews;
    // Script actions run in the real helper, whose time limit is real time.
    SystemClock scriptClock;
    ScriptRunner scripts{testing_support::scriptHelperProgram(), scriptClock};
    // An X11 session and a region selector that a test scripts.
    DisplaySession session{false};
    FakeRegionSelector regionSelector;
    ActionImportRequest importRequest;
    std::shared_ptr<FakeProvider> ollama = FakeProvider::make(QStringLiteral("ollama"), {QStringLiteral("The cat sat.")});
    FakePopupPanel* panel = nullptr;
    QStringList steps;
    std::unique_ptr<UserDefaults> legacy;
    bool legacyOpens = true;
    // Speech over a scripted engine, so no real model loads while the coordinator runs.
    FakeSpeechEngine speech;
    std::unique_ptr<DictationWarmup> warmup = std::make_unique<DictationWarmup>(speech, systemUptime);
    std::unique_ptr<DictationModelStore> modelStore;
    // The local model over a scripted runtime, so nothing loads.
    ScriptedModelRuntime localRuntime;
    LinuxTokenizerLibrary tokenizers;
    MLXModelRuntime localModel{localRuntime, tokenizers, clock,
                               [this] { return MLXModelStore::installedModelDirectory(*defaults); }};
    std::unique_ptr<MLXModelStore> localModelFiles;
    OllamaResolveCache ollamaCache;
    // A scripted microphone the desktop lets us open, and the uptime of the manual clock.
    std::shared_ptr<FakeAudioInputState> microphone = std::make_shared<FakeAudioInputState>();
    LinuxMicrophonePermission microphonePermission;
    const qint64 clockStart = clock.now().toMSecsSinceEpoch();
    std::unique_ptr<AppCoordinator> coordinator;

    CoordinatorFixture() {
        modelStore = std::make_unique<DictationModelStore>(*warmup, clock, dir.filePath(QStringLiteral("SpeechModels")));
        MLXModelStore::Options localModelOptions;
        localModelOptions.clock = &clock;
        localModelOptions.defaults = defaults.get();
        localModelOptions.unloadModel = [this] { localModel.unload(); };
        localModelFiles = std::make_unique<MLXModelStore>(std::move(localModelOptions));
        defaults->set(QStringLiteral("preferredEngine"), QStringLiteral("ollama"));
        defaults->set(QStringLiteral("didShowOnboarding"), true);
        // The copy's rich flavors come from the fixture's clipboard, as the program's come from its own.
        store = std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Options{.baseURL = dir.path(),
                                           .maxItems = 1000,
                                           .richFlavors = [this] { return ClipRichFlavors::read(pasteboard); }},
            clock, *defaults, searchCaches);
        excluded = std::make_unique<ExcludedApps>(*defaults);
        semanticSearch = std::make_unique<SemanticHistorySearch>(
            std::make_unique<ContextualTextEmbedder>(std::make_unique<FakeSentenceEmbedding>(sentences, clock), clock),
            dir.filePath(QString::fromLatin1(SemanticHistorySearch::kIndexFileName)), clock, *defaults,
            searchCaches.signatures());
        linkPreviews = std::make_unique<LinkPreviewService>(dir.path(), clock, network);
    }
    ~CoordinatorFixture() {
        coordinator.reset();
        // Recognitions still running on the pool use the fixture's recognizer.
        QThreadPool::globalInstance()->waitForDone();
    }

    AppCoordinator::Environment environment() {
        AppCoordinator::Environment env;
        env.clock = &clock;
        env.defaults = defaults.get();
        env.pasteboard = &pasteboard;
        env.workspace = &workspace;
        env.appleScript = &appleScript;
        env.shortcuts = &shortcuts;
        env.keyTap = &keyTap;
        env.keySynthesizer = &synthesizer;
        env.globalHotKeys = &hotKeys;
        env.importRequest = &importRequest;
        env.excludedApps = excluded.get();
        env.searchCaches = &searchCaches;
        env.historyStore = store.get();
        env.cloudFolder = cloudFolder;
        env.archiveWriter = &zipWriter;
        env.spellChecker = &spelling;
        env.keychain = &emptyKeychain;
        if (!sequenceStore && !ownSequences) ownSequences = std::make_unique<ActionSequenceStore>(*defaults);
        env.sequenceStore = sequenceStore ? sequenceStore : ownSequences.get();
        if (!customActions && !ownCustomActions)
            ownCustomActions = std::make_unique<CustomActionStore>(*env.sequenceStore, *defaults);
        env.customActions = customActions ? customActions : ownCustomActions.get();
        if (!catalogue && !ownCatalogue) ownCatalogue = std::make_unique<ActionCatalogue>(*env.customActions);
        env.catalogue = catalogue ? catalogue : ownCatalogue.get();
        env.network = &network;
        env.scripts = &scripts;
        env.homeFolder = QDir::homePath();  // the test session's own home
        env.hardLink = NewFile::hardLink;
        env.displaySession = &session;
        env.regionSelector = &regionSelector;
        env.imageWorker = &imageWorker;
        env.semanticSearch = semanticSearch.get();
        env.linkPreviews = linkPreviews.get();
        env.extractText = [this](QByteArray png) {
            return TextExtractor::extractText(std::move(png), recognizer, imageWorker);
        };
        env.chooseFolder = [] { return std::optional<QString>(); };  // the dialog is cancelled
        env.random = testing_support::fixedRandomFill(0x5a);
        env.trayIcon = false;
        env.claimBusName = false;
        env.ollamaProvider = ollama;
        env.mlxProvider = FakeProvider::make(QStringLiteral("mlx"), {}, nullptr, ProviderAvailability::unavailable(QStringLiteral("off")));
        env.trace = [this](const QString& step) { steps.append(step); };
        env.dictation.warmup = warmup.get();
        env.dictationModels = modelStore.get();
        env.localModelStore = localModelFiles.get();
        env.localModelRuntime = &localModel;
        env.ollamaCache = &ollamaCache;
        env.dictation.makeInput = FakeAudioInput::factory(microphone);
        env.dictation.permission = &microphonePermission;
        env.dictation.uptime = [this] { return double(clock.now().toMSecsSinceEpoch() - clockStart) / 1000.0; };
        env.dictation.transcriptFolder = dir.filePath(QStringLiteral("Dictation"));
        // The settings window's places, all in the fixture's folder; the Engine tab's test is
        // timed on the fixture's clock.
        env.engineUptime = [this] { return clock.now().toMSecsSinceEpoch() / 1000.0; };
        testing_support::placeAITools(env.aiTools, QDir(dir.path()), testing_support::bridgeProgram());
        env.diagnostics = testing_support::diagnosticsPlaces(QDir(dir.path()));
        // The browsers of the test's own desktop folders; Ollama only at a host of the user's.
        env.installedBrowsers = Destination::installedBrowsers;
        env.ollamaInstalled = [this] {
            return EngineChain::ollamaIsInstalled(*defaults, [](const QString&) { return false; });
        };
        env.legacyDefaults = [this]() -> std::unique_ptr<UserDefaults> {
            if (!legacyOpens) return nullptr;
            if (legacy) return std::move(legacy);
            return std::make_unique<UserDefaults>();
        };
        env.makePopup = [this](const ActionSequenceStore&, const ActionCatalogue& catalogue) {
            PopupPanelController::Environment p = popupDoubles(clock, *defaults);
            p.makeWindow = [this](PopupModel&, std::function<void()> onResize) {
                auto fake = std::make_unique<FakePopupPanel>(std::move(onResize));
                fake->fitting = QSizeF(300, 200);
                panel = fake.get();
                return PopupWindow{std::move(fake), nullptr};
            };
            p.screens = [] { return QList<PopupPlacement::Screen>{{QRectF(0, 0, 1600, 1000), QRectF(0, 0, 1600, 1000)}}; };
            p.pointerLocation = [] { return QPointF(400, 400); };
            p.changeCount = [this] { return pasteboard.changeCount(); };
            p.actionCatalogue = [&catalogue] { return catalogue.all(); };
            return std::make_unique<PopupPanelController>(std::move(p));
        };
        return env;
    }

    AppCoordinator& make() {
        coordinator = std::make_unique<AppCoordinator>(environment());
        return *coordinator;
    }
    AppCoordinator& started() {
        make().start();
        testing_support::drainEvents();
        return *coordinator;
    }

    CopyEvent copy(const QString& text, std::optional<QString> bundleID = QStringLiteral("org.gnome.TextEditor")) {
        pasteboard.copyText(text);
        // The test hands the copy over itself: the running watcher must not report it again.
        if (coordinator) coordinator->watcher().setLastChangeCount(pasteboard.changeCount());
        CopyEvent event;
        event.text = text;
        event.changeCount = pasteboard.changeCount();
        event.sourceApp = bundleID ? std::optional<QString>(QStringLiteral("Text Editor")) : std::nullopt;
        event.sourceBundleID = bundleID;
        event.timestamp = clock.now();
        event.isTooLong = text.size() > CopyEvent::kTooLongCharacters;
        return event;
    }

    PopupPanelController& popup() { return coordinator->popup(); }
    bool popupShows() { return popup().isVisible(); }
};
