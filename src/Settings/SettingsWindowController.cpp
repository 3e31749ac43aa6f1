#include "Settings/SettingsWindowController.h"

#include "Settings/SettingsWindow.h"

#include <QGuiApplication>
#include <QScreen>

SettingsWindowController::SettingsWindowController(SettingsModel::Environment environment,
                                                   SettingsModel::Callbacks callbacks)
    : m_environment(std::move(environment)), m_callbacks(std::move(callbacks)) {}

SettingsWindowController::~SettingsWindowController() { delete m_window.data(); }

QWidget* SettingsWindowController::window() const { return m_window; }

void SettingsWindowController::show() {
    if (!m_window) {
        m_model = std::make_unique<SettingsModel>(m_callbacks, m_environment);
        passOnAnnouncements(*m_model);
        m_window = new SettingsWindow(*m_model, m_environment);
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

void SettingsWindowController::passOnAnnouncements(SettingsModel& model) {
    using Model = SettingsModel;
    using Self = SettingsWindowController;
    connect(&model, &Model::checkForUpdatesRequested, this, &Self::checkForUpdatesRequested);
    connect(&model, &Model::autoUpdateChanged, this, &Self::autoUpdateChanged);
    connect(&model, &Model::historySettingsChanged, this, &Self::historySettingsChanged);
    connect(&model, &Model::triggersChanged, this, &Self::triggersChanged);
    connect(&model, &Model::manageHistoryRequested, this, &Self::manageHistoryRequested);
    connect(&model, &Model::phoneSyncChanged, this, &Self::phoneSyncChanged);
    connect(&model, &Model::openPhoneSyncFolderRequested, this, &Self::openPhoneSyncFolderRequested);
    connect(&model, &Model::mcpSettingsChanged, this, &Self::mcpSettingsChanged);
    connect(&model, &Model::regenerateMCPTokenRequested, this, &Self::regenerateMCPTokenRequested);
}

bool SettingsWindowController::isOpen() const { return m_window && (m_window->isVisible() || m_window->isMinimized()); }
