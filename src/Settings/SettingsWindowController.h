#pragma once

#include "Settings/SettingsModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class SettingsWindow;
class QWidget;

// Owns the one settings window: built on the first show(), only hidden when closed, so the
// next show() brings back the same tab and half-filled forms. What the model announces is
// announced here too, so listeners connect before the window exists.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    explicit SettingsWindowController(SettingsModel::Environment environment = {},
                                      SettingsModel::Callbacks callbacks = {});
    ~SettingsWindowController() override;

    QWidget* window() const;
    // What the window asks the rest of the program, as its model gets it.
    const SettingsModel::Callbacks& callbacks() const { return m_callbacks; }
    // The model, once the window exists.
    SettingsModel* model() const { return m_model.get(); }
    // Creates the window on first use and brings it to the front.
    void show();
    // Closes a visible, not minimised window; otherwise shows it.
    void toggle();
    // Exists and is visible or minimised.
    bool isOpen() const;

Q_SIGNALS:
    void checkForUpdatesRequested();
    void autoUpdateChanged(bool on);
    void historySettingsChanged();
    void triggersChanged();
    void manageHistoryRequested();
    void phoneSyncChanged();
    void openPhoneSyncFolderRequested();
    void mcpSettingsChanged();
    void regenerateMCPTokenRequested();

private:
    void passOnAnnouncements(SettingsModel& model);

    const SettingsModel::Environment m_environment;
    const SettingsModel::Callbacks m_callbacks;
    std::unique_ptr<SettingsModel> m_model;
    QPointer<SettingsWindow> m_window;
};
