#include "Settings/SettingsWindowController.h"

#include "Actions/ActionImportRequest.h"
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
        auto* importNote = new QLabel;
        importNote->setObjectName(QStringLiteral("importNote"));
        importNote->setWordWrap(true);
        layout->addWidget(importNote);
        m_window->resize(460, 140);
    }
    // A shared action handed over for review is named in place: its review isn't built yet.
    if (auto* importNote = m_window->findChild<QLabel*>(QStringLiteral("importNote"))) {
        const auto& pending = ActionImportRequest::shared().pending();
        importNote->setText(pending ? QStringLiteral("Reviewing and installing the shared action “%1” isn’t available "
                                                     "yet in this version of Quillory; nothing was installed.")
                                          .arg(pending->name)
                                    : QString());
        importNote->setVisible(pending.has_value());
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
