#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// The settings window. Its tabs are not part of this build yet: the window says where the
// settings are stored, and the coordinator's callbacks are kept for the tabs to call.
class SettingsWindowController {
public:
    SettingsWindowController() = default;
    // Whether the tabs exist yet; the welcome tour says in place that they don't.
    static constexpr bool kPanesAvailable = false;
    ~SettingsWindowController();

    QWidget* window() const { return m_window; }
    // Creates the window on first use and brings it to the front.
    void show();
    // Closes a visible, not minimised window; otherwise shows it.
    void toggle();
    // Exists and is visible or minimised.
    bool isOpen() const;

    std::function<bool(const QString&)> onHotKeyChange;
    std::function<bool(const QString&)> onHistoryHotKeyChange;
    std::function<bool(const QString&)> onOverrideHotKeyChange;
    std::function<bool(const QString&)> onDictateHotKeyChange;
    std::function<void()> onHistorySettingsChange;
    std::function<void()> onTriggersChange;
    std::function<void()> onManageHistory;
    std::function<void()> onPhoneSyncChange;
    std::function<void()> onOpenPhoneSyncFolder;
    std::function<void()> onCheckForUpdates;
    std::function<bool()> isAutoUpdateOn;
    std::function<void(bool)> onAutoUpdateChange;
    std::function<void()> onMCPSettingsChange;
    std::function<void()> onRegenerateMCPToken;

private:
    QPointer<QWidget> m_window;
};
