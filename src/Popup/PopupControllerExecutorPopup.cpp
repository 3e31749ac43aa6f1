#include "Popup/PopupControllerExecutorPopup.h"

#include "Popup/PopupPanelController.h"

PopupControllerExecutorPopup::PopupControllerExecutorPopup(PopupPanelController* controller)
    : m_controller(controller) {}

std::shared_ptr<ExecutorPopup> PopupControllerExecutorPopup::of(PopupPanelController* controller) {
    return controller ? std::make_shared<PopupControllerExecutorPopup>(controller) : std::shared_ptr<ExecutorPopup>();
}

bool PopupControllerExecutorPopup::isAlive() const { return !m_controller.isNull(); }

void PopupControllerExecutorPopup::beginRunning(const QString& title, const QString& engine) {
    if (m_controller) m_controller->beginRunning(title, engine);
}

void PopupControllerExecutorPopup::updatePartial(const QString& text) {
    if (m_controller) m_controller->updatePartial(text);
}

void PopupControllerExecutorPopup::fail(const QString& message) {
    if (m_controller) m_controller->fail(message);
}

void PopupControllerExecutorPopup::scheduleTimeout(double seconds) {
    if (m_controller) m_controller->scheduleTimeout(seconds);
}

PopupPhase PopupControllerExecutorPopup::phase() const {
    return m_controller ? m_controller->model().phase() : PopupPhase();
}

void PopupControllerExecutorPopup::setPhase(PopupPhase phase) {
    if (m_controller) m_controller->model().setPhase(std::move(phase));
}

void PopupControllerExecutorPopup::setResultExpanded(bool expanded) {
    if (m_controller) m_controller->model().setResultExpanded(expanded);
}

void PopupControllerExecutorPopup::refit() {
    if (!m_controller) return;
    m_controller->anchorToCorner();
    PopupPanel& panel = m_controller->panel();
    panel.setFrame(m_controller->clampedFrame(panel.frame().size()));
}
