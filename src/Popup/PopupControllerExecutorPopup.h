#pragma once

#include "Actions/ExecutorPopup.h"

#include <QPointer>

#include <memory>

class PopupPanelController;

// The real popup as a run sees it. Holds the controller through a guarded pointer, so a run
// that outlives the popup simply stops showing anything.
class PopupControllerExecutorPopup final : public ExecutorPopup {
public:
    explicit PopupControllerExecutorPopup(PopupPanelController* controller);
    // The popup a run shows itself in; none for a null controller.
    static std::shared_ptr<ExecutorPopup> of(PopupPanelController* controller);

    bool isAlive() const override;
    void beginRunning(const QString& title, const QString& engine) override;
    void updatePartial(const QString& text) override;
    void fail(const QString& message) override;
    void scheduleTimeout(double seconds) override;
    PopupPhase phase() const override;
    void setPhase(PopupPhase phase) override;
    void setResultExpanded(bool expanded) override;
    void refit() override;

private:
    QPointer<PopupPanelController> m_controller;
};
