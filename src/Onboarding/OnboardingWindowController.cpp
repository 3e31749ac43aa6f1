#include "Onboarding/OnboardingWindowController.h"

#include "Onboarding/OnboardingWindow.h"

OnboardingWindowController::~OnboardingWindowController() { delete m_window.data(); }

OnboardingWindow* OnboardingWindowController::window() const { return static_cast<OnboardingWindow*>(m_window.data()); }

void OnboardingWindowController::show() {
    ++m_showCount;
    if (!m_window) {
        // The callbacks go through the controller at call time; the window dies first
        // (the controller deletes it), so they never outlive it.
        OnboardingModel::Services tour = services;
        if (!m_localModel && makeLocalModel) m_localModel = makeLocalModel();
        if (m_localModel) tour.localModel = m_localModel.get();
        auto* model = new OnboardingModel(
            tour, [this] { if (m_window) m_window->close(); },
            [this] { if (onTriggersChange) onTriggersChange(); },
            [this](const QString& text) { if (onTryCopy) onTryCopy(text); });
        m_window = new OnboardingWindow(model);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
