#pragma once

#include "Onboarding/OnboardingModel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class OnboardingWindow;

// The welcome tour's one window. `show()` builds a fresh tour when none is open and brings
// the open one to the front otherwise; closing the window ends the tour and its state.
class OnboardingWindowController {
public:
    ~OnboardingWindowController();

    // The open tour window; nullptr when none is open.
    OnboardingWindow* window() const;
    void show();
    int showCount() const { return m_showCount; }

    // Read when the tour calls them, so a later assignment reaches an open tour.
    std::function<void()> onTriggersChange;
    std::function<void(const QString&)> onTryCopy;
    // What a new tour reaches (the coordinator's collaborators). `makeLocalModel`, when set,
    // is called at the first show() and stands in for services.localModel from then on.
    OnboardingModel::Services services;
    std::function<std::unique_ptr<TourLocalModel>()> makeLocalModel;

private:
    QPointer<QWidget> m_window;
    std::unique_ptr<TourLocalModel> m_localModel;
    int m_showCount = 0;
};
