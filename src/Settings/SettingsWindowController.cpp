#include "Settings/SettingsWindowController.h"

#include "Settings/SettingsWindow.h"

#include <QGuiApplication>
#include <QScreen>

SettingsWindowController::SettingsWindowController(SettingsModel::Environment environment)
    : m_environment(std::move(environment)) {}

SettingsWindowController::~SettingsWindowController() { delete m_window.data(); }

QWidget* SettingsWindowController::window() const { return m_window; }

void SettingsWindowController::show() {
    if (!m_window) {
        m_view = std::make_unique<SettingsModel>(static_cast<const SettingsModel::Callbacks&>(*this), m_environment);
        m_window = new SettingsWindow(*m_view);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

void SettingsWindowController::toggle() {
    if (m_window && m_window->isVisible() && !m_window->isMinimized()) {
        m_window->close();
        return;
    }
    show();
}

bool SettingsWindowController::isOpen() const { return m_window && (m_window->isVisible() || m_window->isMinimized()); }
