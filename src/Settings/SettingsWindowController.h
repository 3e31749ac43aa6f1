#pragma once

#include "Settings/SettingsModel.h"

#include <QPointer>
#include <QString>

#include <memory>

class SettingsWindow;
class QWidget;

// Owns the settings model, made at once so listeners connect to what it announces, and the one
// settings window over it: built on the first show(), only hidden when closed, so the next
// show() brings back the same tab and half-filled forms.
class SettingsWindowController {
public:
    explicit SettingsWindowController(SettingsModel::Environment environment, SettingsModel::Callbacks callbacks = {});
    ~SettingsWindowController();

    QWidget* window() const;
    // The model; never null.
    SettingsModel* model() const { return m_model.get(); }
    // Creates the window on first use and brings it to the front.
    void show();
    // Closes a visible, not minimised window; otherwise shows it.
    void toggle();
    // Exists and is visible or minimised.
    bool isOpen() const;

private:
    const SettingsModel::Environment m_environment;
    const std::unique_ptr<SettingsModel> m_model;
    QPointer<SettingsWindow> m_window;
};
