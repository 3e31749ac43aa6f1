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
class DictationController;
class DictationModelStore;
class DictationRoad;
class HistoryWindows;
class HotKeysRoad;
class ImageRoad;
class MCPRoad;
class OnboardingWindowController;
class Pasteboard;
class PasteInterceptor;
class PasteKeysRoad;
class PhoneSyncManager;
class PhoneTextRoad;
class SettingsWindowController;
class SoftwareUpdater;
class UserDefaults;
class Workspace;

// The status menu's road: its switches (Enabled, Revert, the shortcut choices, the history
// pause) and its entries for the other roads and windows. It answers the menu's questions and
// follows its requests from construction on.
class StatusMenuRoad : public QObject {
public:
    struct Collaborators {
        MenuBarModel& menuBar;
        ActionExecutor& executor;
        ClipboardHistoryStore& history;
        PhoneSyncManager& phoneSync;
        PasteInterceptor& interceptor;
        SettingsWindowController& settingsWindow;
        OnboardingWindowController& onboardingWindow;
        SoftwareUpdater& updater;
        DictationController& dictation;
        DictationModelStore& dictationModels;
        HistoryWindows& windows;
        PasteKeysRoad& pasteKeys;
        MCPRoad& mcp;
        PhoneTextRoad& phoneTexts;
        ImageRoad& images;
        DictationRoad& dictationRoad;
        HotKeysRoad& hotKeys;
        Pasteboard& pasteboard;
        DisplaySession& session;
        UserDefaults& defaults;
        Clock& clock;
        Workspace& workspace;
    };
    explicit StatusMenuRoad(Collaborators collaborators);

    // The menu's questions, answered by the road `road` gives; before it is built (the menu is
    // not installed yet) each answer is no or nothing.
    static MenuBarModel::Questions questions(std::function<StatusMenuRoad*()> road);

    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    void revert();
    bool canRevert();
    void pauseHistory(const QString& durationRawValue);

private:
    void connectMenu();

    MenuBarModel& m_menuBar;
    ActionExecutor& m_executor;
    ClipboardHistoryStore& m_historyStore;
    PhoneSyncManager& m_phoneSync;
    PasteInterceptor& m_interceptor;
    SettingsWindowController& m_settingsWindow;
    OnboardingWindowController& m_onboardingWindow;
    SoftwareUpdater& m_updater;
    DictationController& m_dictation;
    DictationModelStore& m_dictationModels;
    HistoryWindows& m_windows;
    PasteKeysRoad& m_pasteKeys;
    MCPRoad& m_mcp;
    PhoneTextRoad& m_phoneTexts;
    ImageRoad& m_images;
    DictationRoad& m_dictationRoad;
    HotKeysRoad& m_hotKeys;
    Pasteboard& m_pasteboard;
    DisplaySession& m_session;
    UserDefaults& m_defaults;
    Clock& m_clock;
    Workspace& m_workspace;
    bool m_isEnabled = true;
    std::optional<ActionExecutor::Transformation> m_revertedTransformation;
};
