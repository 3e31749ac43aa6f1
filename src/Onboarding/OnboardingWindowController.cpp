#include "Onboarding/OnboardingWindowController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OnboardingWindowController::~OnboardingWindowController() { delete m_window.data(); }

void OnboardingWindowController::show() {
    ++m_showCount;
    if (!m_window) {
        m_window = new QWidget;
        m_window->setWindowTitle(QStringLiteral("Welcome to Quillory"));
        auto* layout = new QVBoxLayout(m_window);
        auto* text = new QLabel(QStringLiteral(
            "Quillory keeps everything you copy and offers actions next to the pointer after each copy.\n"
            "Try it: the button below copies a sentence with typos."));
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* tryCopy = new QPushButton(QStringLiteral("Try a Copy"));
        QObject::connect(tryCopy, &QPushButton::clicked, m_window, [this] {
            if (onTryCopy) onTryCopy(kDemoText);
        });
        layout->addWidget(tryCopy);
        m_window->resize(420, 160);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
