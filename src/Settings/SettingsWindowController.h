#pragma once

#include "Settings/SettingsModel.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class SettingsWindow;
class QWidget;

// Owns the one settings window: built on the first show() with the fourteen callbacks held then,
// only hidden when closed, so the next show() brings back the same tab and half-filled forms.
class SettingsWindowController : public SettingsModel::Callbacks {
public:
    explicit SettingsWindowController(SettingsModel::Environment environment = {});
    ~SettingsWindowController();

    QWidget* window() const;
    // The view, once the window exists.
    SettingsModel* view() const { return m_view.get(); }
    // Creates the window on first use and brings it to the front.
    void show();
    // Closes a visible, not minimised window; otherwise shows it.
    void toggle();
    // Exists and is visible or minimised.
    bool isOpen() const;

private:
    SettingsModel::Environment m_environment;
    std::unique_ptr<SettingsModel> m_view;
    QPointer<SettingsWindow> m_window;
};
