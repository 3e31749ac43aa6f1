#pragma once

#include "Actions/CopyDecision.h"
#include "Actions/SharedAction.h"
#include "Actions/TextAction.h"
#include "Base/Clock.h"
#include "Clipboard/CopyEvent.h"
#include "Images/ImageCopyEvent.h"
#include "Platform/Logger.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ActionCatalogue;
class ActionExecutor;
class ActionImportRequest;
class ActionSequenceStore;
class ClipboardHistoryStore;
class DictationController;
class ExcludedApps;
class Pasteboard;
class PasteboardWatcher;
class PasteInterceptor;
class PopupPanelController;
class SettingsWindowController;
class UserDefaults;
class Workspace;

// The copy road: a copy to the popup or an automatic action, the copy shortcut's arming, the
// phone's hand-off, the tour's demo copy, the popup's prompt and the action shares that
// arrive copied, linked or opened as a file.
class CopyRoad : public QObject {
public:
    static constexpr double kCopyArmSeconds = 1.5;
    static constexpr double kPromptTimeoutSeconds = 120;
    static inline const QString kAdHocInstructions = QStringLiteral(
        "Carry out the user's instruction using the text provided. Reply with only the result — no preamble, no "
        "explanation, no restating the request, no Markdown code fences, and no quotation marks. Be as concise as the "
        "task allows: when a single value or short phrase fully answers, reply with just that (for example \"Boise\", "
        "not \"The capital of Idaho is Boise.\").");

    struct Collaborators {
        PasteboardWatcher& watcher;
        PopupPanelController& popup;
        PasteInterceptor& interceptor;
        ClipboardHistoryStore& history;
        const ActionSequenceStore& sequences;
        const ActionCatalogue& catalogue;
        ActionExecutor& executor;
        ExcludedApps& excludedApps;
        ActionImportRequest& importRequest;
        SettingsWindowController& settingsWindow;
        DictationController& dictation;
        Pasteboard& pasteboard;
        Workspace& workspace;
        UserDefaults& defaults;
        Clock& clock;
        std::function<void()> cancelInFlightWork;
    };
    explicit CopyRoad(Collaborators collaborators);

    // The watcher's copies and the popup's commands.
    void wire();
    void wirePopup();

    void handleCopy(const CopyEvent& event);
    void handleImageCopy(const ImageCopyEvent& event);
    void handleRemoteHandoff(const CopyEvent& event);
    void armCopyPopup();
    // The copy trigger in a terminal that copies by selecting: its selected text (PRIMARY) is
    // put on the clipboard and taken as that terminal's copy. Nothing happens without one.
    void copyTerminalSelection();
    static constexpr int kSelectionReadDeadlineMs = 2000;
    void disarmCopyPopup();
    bool pendingCopyPopup() const { return m_pendingCopyPopup; }
    void demoCopy(const QString& text);
    void runCopyPrompt(const QString& prompt, const CopyEvent& event);
    static TextAction adHocPromptAction(const QString& prompt, const std::optional<QString>& followUpOrigin);

    const std::optional<SharedAction>& pendingSharedAction() const { return m_pendingSharedAction; }
    void acceptInstallOffer();
    void handleOpenedFiles(const QList<QUrl>& urls);

private:
    // Puts the text on the clipboard as a copy of the program in front; nothing when it failed.
    std::optional<CopyEvent> writeAsCopy(const QString& text);
    void showImportReview(const SharedAction& action);
    CopyDecision::Situation copySituation() const;
    CopyDecision::Rules copyRules() const;
    // An automatic rule's popup: armed and waiting for a click, or running at once.
    void startAutoRule(const AutoActionRules::Match& match, const CopyEvent& event, const std::optional<QUuid>& itemID);

    PasteboardWatcher& m_watcher;
    PopupPanelController& m_popup;
    PasteInterceptor& m_interceptor;
    ClipboardHistoryStore& m_historyStore;
    const ActionSequenceStore& m_sequences;
    const ActionCatalogue& m_catalogue;
    ActionExecutor& m_executor;
    ExcludedApps& m_excludedApps;
    ActionImportRequest& m_importRequest;
    SettingsWindowController& m_settingsWindow;
    DictationController& m_dictation;
    Pasteboard& m_pasteboard;
    Workspace& m_workspace;
    UserDefaults& m_defaults;
    Clock& m_clock;
    std::function<void()> m_cancelInFlightWork;
    Logger m_logger{QStringLiteral("app")};
    std::optional<SharedAction> m_pendingSharedAction;
    bool m_pendingCopyPopup = false;
    std::unique_ptr<ClockTimer> m_copyShortcutTimeout;
};
