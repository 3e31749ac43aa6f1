#include "Onboarding/OnboardingWindowController.h"

#include "Onboarding/OnboardingWindow.h"
#include "Widgets/WindowFront.h"

OnboardingWindowController::OnboardingWindowController(OnboardingModel::Services services,
                                                       LocalModelMaker makeLocalModel)
    : m_services(std::move(services)), m_makeLocalModel(std::move(makeLocalModel)) {}

OnboardingWindowController::~OnboardingWindowController() { delete m_window.data(); }

OnboardingWindow* OnboardingWindowController::window() const { return static_cast<OnboardingWindow*>(m_window.data()); }

void OnboardingWindowController::show() {
    ++m_showCount;
    if (!m_window) {
        // The callbacks go through the controller; the window dies first (the controller
        // deletes it), so they never outlive it.
        OnboardingModel::Services tour = m_services;
        if (!m_localModel && m_makeLocalModel) m_localModel = m_makeLocalModel();
        if (m_localModel) tour.localModel = m_localModel.get();
        auto* model = new OnboardingModel(
            tour, [this] { if (m_window) m_window->close(); }, [this] { Q_EMIT triggersChanged(); },
            [this](const QString& text) { Q_EMIT tryCopyRequested(text); });
        m_window = new OnboardingWindow(model);
    }
    // An open tour, minimised or not, comes back on its page with its state.
    WindowFront::bringBack(*m_window);
}
