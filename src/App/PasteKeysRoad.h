#pragma once

#include "Base/Clock.h"
#include "Clipboard/PasteInterceptor.h"
#include "Platform/Logger.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ActionExecutor;
class ClipboardHistoryStore;
class CopyRoad;
class DictationController;
class ExcludedApps;
class HistoryWindows;
class PasteboardWatcher;
class PopupPanelController;
class ProgramSwitch;
class UserDefaults;
class Workspace;

// The paste keys and triggers road: which watchers and key taps run for the stored triggers
// (and the wait for Accessibility when the key tap cannot start), the paste key's decision,
// the typed trigger, and the popup's keys while it shows.
class PasteKeysRoad : public QObject {
public:
    static constexpr double kTrustPollSeconds = 2.0;
    static inline const QString kPickTrigger = QStringLiteral("/pick");

    struct Collaborators {
        PasteboardWatcher& watcher;
        PasteInterceptor& interceptor;
        PopupPanelController& popup;
        ClipboardHistoryStore& history;
        ActionExecutor& executor;
        HistoryWindows& windows;
        ExcludedApps& excludedApps;
        CopyRoad& copy;
        DictationController& dictation;
        Workspace& workspace;
        UserDefaults& defaults;
        Clock& clock;
        const ProgramSwitch& programSwitch;
    };
    explicit PasteKeysRoad(Collaborators collaborators);

    // Follows the interceptor's announcements.
    void wire();
    // Follows the popup's showing, hiding and phase, which decide whether its keys are taken.
    void wirePopupVisibility();
    void applyTriggers();
    bool isTrustPolling() const { return m_trustPollTimer != nullptr; }
    void handleTextTrigger(int deleteChars);
    void pasteOriginal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startTrustPolling();
    void promptForAccessibilityOnce();

    PasteboardWatcher& m_watcher;
    PasteInterceptor& m_interceptor;
    PopupPanelController& m_popup;
    ClipboardHistoryStore& m_historyStore;
    ActionExecutor& m_executor;
    HistoryWindows& m_windows;
    ExcludedApps& m_excludedApps;
    CopyRoad& m_copy;
    DictationController& m_dictation;
    Workspace& m_workspace;
    UserDefaults& m_defaults;
    Clock& m_clock;
    const ProgramSwitch& m_programSwitch;
    Logger m_logger{QStringLiteral("app")};
    std::unique_ptr<ClockTimer> m_trustPollTimer;
};
