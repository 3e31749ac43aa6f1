#pragma once

#include "Dictation/DictationController.h"
#include "Dictation/DictationHoldPolicy.h"
#include "Platform/Logger.h"
#include "Platform/Workspace.h"
#include "Popup/PopupModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AppleScriptRunner;
class ClipboardHistoryStore;
class Clock;
class DictationDeliveryRoad;
class DictationModelStore;
class Pasteboard;
class PasteInterceptor;
class PopupPanelController;
class UserDefaults;

// The dictation road: the dictate hot key and the menu entry start and stop the session, the
// popup follows its status and live text, and a finished transcript goes to the post-dictation
// steps or where the user picks in the save choice.
class DictationRoad : public QObject {
public:
    struct Collaborators {
        DictationController& dictation;
        DictationDeliveryRoad& delivery;
        PopupPanelController& popup;
        PasteInterceptor& interceptor;
        ClipboardHistoryStore& history;
        DictationModelStore& models;
        Pasteboard& pasteboard;
        Workspace& workspace;
        AppleScriptRunner& appleScript;
        UserDefaults& defaults;
        Clock& clock;
        // The seconds since boot the hold policy measures with (the system's when empty).
        std::function<double()> uptime;
        std::function<void()> cancelInFlightWork;
    };
    explicit DictationRoad(Collaborators collaborators);

    // Follows the session and the popup's dictation controls.
    void wire();
    void dictateHotKeyPressed();
    void dictateHotKeyReleased();
    // A new dictate key never sends the release of the old one: a held session stops here.
    void forgetHeldKey();
    void toggleDictation();
    void applyDictationOutcome(DictationHoldPolicy::Outcome outcome);
    void startDictation();
    // Stops the session; a stop that abandoned a preparing one closes its popup.
    void stopDictation();
    void pauseStopDictation();
    void silenceEndDictation();
    void dictationFinished(const DictationTranscript& transcript);
    void saveDictation(PopupModel::DictationSaveChoice choice, const DictationTranscript& transcript);
    void saveDictationFile(const QString& text);
    // The program in front, unless that is Quillory itself.
    std::optional<RunningApp> frontmostPasteTarget();
    // Asks where a transcript goes (folder, proposed name); an empty path when cancelled. The
    // desktop's save dialog unless a test sets it.
    std::function<QString(const QString& folder, const QString& name)> dictationSavePanel;

private:
    void dictationStatusChanged(DictationController::Status status);
    double dictationUptime() const;

    DictationController& m_dictation;
    DictationDeliveryRoad& m_delivery;
    PopupPanelController& m_popup;
    PasteInterceptor& m_interceptor;
    ClipboardHistoryStore& m_historyStore;
    DictationModelStore& m_dictationModels;
    Pasteboard& m_pasteboard;
    Workspace& m_workspace;
    AppleScriptRunner& m_appleScript;
    UserDefaults& m_defaults;
    Clock& m_clock;
    std::function<double()> m_uptime;
    std::function<void()> m_cancelInFlightWork;
    Logger m_logger{QStringLiteral("app")};
    DictationHoldPolicy m_dictateHold;
};
