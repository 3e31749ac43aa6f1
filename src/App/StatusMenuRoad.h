#pragma once

#include "Actions/ActionExecutor.h"
#include "MenuBar/MenuBarModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class ClipboardHistoryStore;
class Clock;
class DisplaySession;
class DictationModelStore;
class DictationRoad;
class HistoryWindows;
class ImageRoad;
class MCPRoad;
class OnboardingWindowController;
class Pasteboard;
class PasteKeysRoad;
class PhoneSyncManager;
class PhoneTextRoad;
class ProgramSwitch;
class SettingsWindowController;
class SoftwareUpdater;
class StatusMenuAnswers;
class UserDefaults;
class Workspace;

// The status menu's road: its switches (Enabled, Revert, the shortcut choices, the history
// pause) and its entries for the other roads and windows. It follows the menu's requests from
// construction on; the menu's questions are the answers' it is handed.
class StatusMenuRoad : public QObject {
public:
    struct Collaborators {
        MenuBarModel& menuBar;
        StatusMenuAnswers& answers;
        ProgramSwitch& programSwitch;
        ActionExecutor& executor;
        ClipboardHistoryStore& history;
        PhoneSyncManager& phoneSync;
        SettingsWindowController& settingsWindow;
        OnboardingWindowController& onboardingWindow;
        SoftwareUpdater& updater;
        DictationModelStore& dictationModels;
        HistoryWindows& windows;
        PasteKeysRoad& pasteKeys;
        MCPRoad& mcp;
        PhoneTextRoad& phoneTexts;
        ImageRoad& images;
        DictationRoad& dictationRoad;
        Pasteboard& pasteboard;
        DisplaySession& session;
        UserDefaults& defaults;
        Clock& clock;
        Workspace& workspace;
    };
    explicit StatusMenuRoad(Collaborators collaborators);

    void setEnabled(bool enabled);
    void revert();
    bool canRevert();
    void pauseHistory(const QString& durationRawValue);

private:
    void connectMenu();

    MenuBarModel& m_menuBar;
    StatusMenuAnswers& m_answers;
    ProgramSwitch& m_programSwitch;
    ActionExecutor& m_executor;
    ClipboardHistoryStore& m_historyStore;
    PhoneSyncManager& m_phoneSync;
    SettingsWindowController& m_settingsWindow;
    OnboardingWindowController& m_onboardingWindow;
    SoftwareUpdater& m_updater;
    DictationModelStore& m_dictationModels;
    HistoryWindows& m_windows;
    PasteKeysRoad& m_pasteKeys;
    MCPRoad& m_mcp;
    PhoneTextRoad& m_phoneTexts;
    ImageRoad& m_images;
    DictationRoad& m_dictationRoad;
    Pasteboard& m_pasteboard;
    DisplaySession& m_session;
    UserDefaults& m_defaults;
    Clock& m_clock;
    Workspace& m_workspace;
};
