#pragma once

#include "Onboarding/OnboardingModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class OnboardingWindow;

// The welcome tour's one window. `show()` builds a fresh tour when none is open and brings
// the open one to the front otherwise; closing the window ends the tour and its state.
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    using LocalModelMaker = std::function<std::unique_ptr<TourLocalModel>()>;
    // What every tour reaches (the coordinator's collaborators). `makeLocalModel`, when given,
    // is called at the first show() and stands in for services.localModel from then on.
    explicit OnboardingWindowController(OnboardingModel::Services services = {}, LocalModelMaker makeLocalModel = {});
    ~OnboardingWindowController() override;

    // The open tour window; nullptr when none is open.
    OnboardingWindow* window() const;
    void show();
    int showCount() const { return m_showCount; }
    const OnboardingModel::Services& services() const { return m_services; }

Q_SIGNALS:
    // The tour stored new copy or paste triggers.
    void triggersChanged();
    // The tour's sample copy, to go down the copy road as a real one would.
    void tryCopyRequested(const QString& text);

private:
    const OnboardingModel::Services m_services;
    const LocalModelMaker m_makeLocalModel;
    QPointer<QWidget> m_window;
    std::unique_ptr<TourLocalModel> m_localModel;
    int m_showCount = 0;
};
