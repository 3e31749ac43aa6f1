#pragma once

#include <QObject>
#include <QPointer>

class Clock;
class DisplaySession;
class CopyRoad;
class HistoryWindows;
class HotKeysRoad;
class MCPRoad;
class MCPServer;
class MLXModelRuntime;
class MLXModelStore;
class OnboardingWindowController;
class PasteInterceptor;
class PasteKeysRoad;
class PhoneSyncManager;
class PhoneTextRoad;
class ScreenRecordingPermission;
class SettingsWindowController;
class CustomActionStore;
class UserDefaults;
class SoftwareUpdater;

// The settings window's and the welcome tour's road: their switches reach the triggers, the
// hot keys, phone sync and the MCP server, and they show the state of each.
class SettingsRoad : public QObject {
public:
    struct Collaborators {
        SettingsWindowController& settingsWindow;
        OnboardingWindowController& onboardingWindow;
        SoftwareUpdater& updater;
        PhoneSyncManager& phoneSync;
        MCPServer& mcpServer;
        PasteInterceptor& interceptor;
        HistoryWindows& windows;
        ScreenRecordingPermission& screenRecording;
        MLXModelStore& localModelStore;
        MLXModelRuntime& localModelRuntime;
        CustomActionStore& customActions;
        DisplaySession& session;
        UserDefaults& defaults;
        Clock& clock;
        PasteKeysRoad& pasteKeys;
        HotKeysRoad& hotKeys;
        CopyRoad& copy;
        PhoneTextRoad& phoneTexts;
        MCPRoad& mcp;
    };
    explicit SettingsRoad(Collaborators collaborators);

    // The updates switches and the tour's collaborators.
    void wireUpdatesAndTour();
    // The settings pane shows why phone sync stopped as soon as it does.
    void wirePhoneSyncProblem();
    void wireHotKeys();
    // History, phone sync, MCP and Accessibility in the settings window.
    void wireServices();

private:
    void wireOnboarding();

    SettingsWindowController& m_settingsWindow;
    OnboardingWindowController& m_onboardingWindow;
    SoftwareUpdater& m_updater;
    PhoneSyncManager& m_phoneSync;
    MCPServer& m_mcpServer;
    PasteInterceptor& m_interceptor;
    HistoryWindows& m_windows;
    ScreenRecordingPermission& m_screenRecording;
    MLXModelStore& m_localModelStore;
    MLXModelRuntime& m_localModelRuntime;
    CustomActionStore& m_customActions;
    DisplaySession& m_session;
    UserDefaults& m_defaults;
    Clock& m_clock;
    PasteKeysRoad& m_pasteKeys;
    HotKeysRoad& m_hotKeys;
    CopyRoad& m_copy;
    PhoneTextRoad& m_phoneTexts;
    MCPRoad& m_mcp;
};
