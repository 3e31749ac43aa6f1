#pragma once

#include <QObject>
#include <QPointer>

class CopyRoad;
class HistoryWindows;
class MCPRoad;
class MCPServer;
class OnboardingWindowController;
class PasteKeysRoad;
class PhoneSyncManager;
class PhoneTextRoad;
class SettingsWindowController;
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
        HistoryWindows& windows;
        PasteKeysRoad& pasteKeys;
        CopyRoad& copy;
        PhoneTextRoad& phoneTexts;
        MCPRoad& mcp;
    };
    explicit SettingsRoad(Collaborators collaborators);

    // The updates switches and what the tour asks for.
    void wireUpdatesAndTour();
    // The settings pane shows why phone sync stopped as soon as it does.
    void wirePhoneSyncProblem();
    // The history and trigger switches reach the paste keys.
    void wireHotKeys();
    // History, phone sync, MCP and Accessibility in the settings window.
    void wireServices();

private:
    SettingsWindowController& m_settingsWindow;
    OnboardingWindowController& m_onboardingWindow;
    SoftwareUpdater& m_updater;
    PhoneSyncManager& m_phoneSync;
    MCPServer& m_mcpServer;
    HistoryWindows& m_windows;
    PasteKeysRoad& m_pasteKeys;
    CopyRoad& m_copy;
    PhoneTextRoad& m_phoneTexts;
    MCPRoad& m_mcp;
};
