#pragma once

#include "App/AppCoordinator.h"
#include "App/TerminationSignals.h"
#include "Actions/ScriptRunner.h"
#include "Platform/HunspellSpellChecker.h"
#include "Platform/LibzipArchiveWriter.h"
#include "Platform/LinuxAppleScriptRunner.h"
#include "Platform/LinuxCloudFolder.h"
#include "Platform/LinuxMicrophonePermission.h"
#include "Platform/LinuxShortcutRunner.h"
#include "Platform/LinuxWorkspace.h"
#include "Platform/SystemClock.h"
#include "Platform/TesseractTextRecognizer.h"
#include "Images/ImageWorker.h"
#include "Platform/UserDefaults.h"
#include "Platform/X11GlobalHotKeys.h"
#include "Platform/X11KeySynthesizer.h"
#include "Platform/X11KeyTap.h"
#include "Platform/X11OwnPostGuards.h"
#include "Platform/X11Pasteboard.h"
#include "Widgets/X11RegionSelector.h"

#include <QNetworkAccessManager>

#include <memory>

class ActionCatalogue;
class ActionImportRequest;
class ActionSequenceStore;
class ClipboardHistoryStore;
class CustomActionStore;
class DictationWarmup;
class ExcludedApps;
class HistorySearchCaches;
class LinkPreviewService;
class SecretServiceModule;
class LinuxKeychain;
class LinuxLocalModelRuntime;
class LinuxTokenizerLibrary;
class PocketSphinxSpeechEngine;
class RowParallel;
class SemanticHistorySearch;

// The machine the program runs on: this desktop's own implementation of every outside facility
// the coordinator is handed, the program's own stores, engines and network access. The one place
// that chooses a real implementation. Built once in main(), before the coordinator, and outlives
// it; tests hand the coordinator doubles instead.
class LinuxEnvironment {
public:
    LinuxEnvironment();
    ~LinuxEnvironment();
    LinuxEnvironment(const LinuxEnvironment&) = delete;
    LinuxEnvironment& operator=(const LinuxEnvironment&) = delete;

    // `env` with every facility and store it leaves empty set to this machine's own; what it
    // already holds (the session main() found) stays.
    AppCoordinator::Environment fill(AppCoordinator::Environment env);
    // How this display reports a broken connection (X11ConnectionLoss).
    static TerminationSignals::DisplayLossWatch displayLossWatch();

private:
    SystemClock m_clock;
    // Every request of the program; gone before the application object, so its network thread
    // never outlives it.
    QNetworkAccessManager m_network;
    // The program's own settings file.
    UserDefaults m_defaults{UserDefaults::standardPath()};
    // Built after the application object, whose X11 connection and clipboard they use.
    X11Pasteboard m_pasteboard;
    LinuxWorkspace m_workspace;
    LinuxAppleScriptRunner m_appleScript;
    LinuxShortcutRunner m_shortcuts;
    X11OwnPostGuards m_postGuards;
    X11KeyTap m_keyTap{m_clock, m_postGuards};
    // Our own posted keys are told apart from the user's by the tap.
    X11KeySynthesizer m_keySynthesizer{m_keyTap};
    X11GlobalHotKeys m_globalHotKeys{m_postGuards};
    LinuxCloudFolder m_cloudFolder;
    LibzipArchiveWriter m_archiveWriter;
    TesseractTextRecognizer m_textRecognizer;
    ImageWorker m_imageWorker;
    HunspellSpellChecker m_spellChecker;
    X11RegionSelector m_regionSelector;
    LinuxMicrophonePermission m_microphonePermission;
    ScriptRunner m_scripts{ScriptRunner::installedHelperPath(), m_clock};
    // The keychain over the Secret Service, made at the first fill() that needs it.
    std::unique_ptr<SecretServiceModule> m_secretService;
    std::unique_ptr<LinuxKeychain> m_keychain;
    // The machine's own speech engine and the stores over the program's models, made at the
    // first fill() that needs them and kept for the program's life.
    std::unique_ptr<PocketSphinxSpeechEngine> m_speech;
    std::unique_ptr<DictationWarmup> m_dictationWarmup;
    std::unique_ptr<DictationModelStore> m_dictationModels;
    // One runtime holds the local model, so every engine and the tour share it.
    std::unique_ptr<RowParallel> m_rows;
    std::unique_ptr<LinuxTokenizerLibrary> m_tokenizers;
    std::unique_ptr<LinuxLocalModelRuntime> m_localModelLayer;
    std::unique_ptr<MLXModelRuntime> m_localModelRuntime;
    std::unique_ptr<OllamaResolveCache> m_ollamaCache;
    std::unique_ptr<MLXModelStore> m_localModelStore;
    LLMProviderPtr m_ollamaProvider;
    LLMProviderPtr m_mlxProvider;
    // The stores the services share, made at the first fill() that needs them; the custom
    // actions after the sequences they clean up.
    std::unique_ptr<ActionImportRequest> m_importRequest;
    std::unique_ptr<ExcludedApps> m_excludedApps;
    std::unique_ptr<HistorySearchCaches> m_searchCaches;  // before the store and the meaning search that use it
    std::unique_ptr<ClipboardHistoryStore> m_historyStore;
    std::unique_ptr<ActionSequenceStore> m_sequenceStore;
    std::unique_ptr<CustomActionStore> m_customActions;
    std::unique_ptr<ActionCatalogue> m_catalogue;
    // The meaning search over the Ollama server's sentence model, and the link cards.
    std::unique_ptr<SemanticHistorySearch> m_semanticSearch;
    std::unique_ptr<LinkPreviewService> m_linkPreviews;
};
