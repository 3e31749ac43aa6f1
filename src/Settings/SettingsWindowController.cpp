#include "Settings/SettingsWindowController.h"

#include "Settings/SettingsWindow.h"
#include "Widgets/WindowFront.h"

SettingsWindowController::SettingsWindowController(SettingsModel::Environment environment,
                                                   SettingsModel::Callbacks callbacks)
    : m_environment(std::move(environment)),
      m_model(std::make_unique<SettingsModel>(std::move(callbacks), m_environment)) {}

SettingsWindowController::~SettingsWindowController() { delete m_window.data(); }

QWidget* SettingsWindowController::window() const { return m_window; }

void SettingsWindowController::show() {
    if (!m_window) {
        m_window = new SettingsWindow(*m_model, m_environment);
        WindowFront::centreOnPrimaryScreen(*m_window);
    }
    WindowFront::bringBack(*m_window);
}

void SettingsWindowController::toggle() {
    if (WindowFront::isShown(m_window)) {
        m_window->close();
        return;
    }
    show();
}

bool SettingsWindowController::isOpen() const { return m_window && (m_window->isVisible() || m_window->isMinimized()); }
