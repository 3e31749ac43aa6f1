#include "Settings/SettingsWindowController.h"

#include "Platform/UserDefaults.h"

#include <QLabel>
#include <QVBoxLayout>

SettingsWindowController::~SettingsWindowController() { delete m_window.data(); }

void SettingsWindowController::show() {
    if (!m_window) {
        m_window = new QWidget;
        m_window->setWindowTitle(QStringLiteral("Quillory Settings"));
        auto* layout = new QVBoxLayout(m_window);
        auto* text = new QLabel(QStringLiteral("The settings tabs aren’t part of this version of Quillory yet.\n"
                                               "Your settings are stored in %1.")
                                    .arg(UserDefaults::standard().filePath()));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
        m_window->resize(460, 140);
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
