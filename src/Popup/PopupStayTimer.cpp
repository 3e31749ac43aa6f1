#include "Popup/PopupStayTimer.h"

#include "Base/Clock.h"
#include "Base/Required.h"
#include "Popup/PopupTiming.h"

PopupStayTimer::PopupStayTimer(Clock& clock, const UserDefaults& defaults, std::function<void()> onTimeout)
    : m_clock(clock), m_defaults(defaults), m_onTimeout(required(std::move(onTimeout), "stay-end handler")) {}

PopupStayTimer::~PopupStayTimer() = default;

void PopupStayTimer::schedule(double seconds) {
    m_timer = m_clock.schedule(seconds, [this] { fire(); });
}

void PopupStayTimer::stop() { m_timer.reset(); }

bool PopupStayTimer::isActive() const { return m_timer && m_timer->isActive(); }

double PopupStayTimer::userStay() const { return PopupTiming::current(m_defaults); }

void PopupStayTimer::fire() {
    m_timer.reset();
    m_onTimeout();
}

void PopupStayTimer::hoverChanged(const PopupPhase& phase, bool inside, bool chained, bool resultExpanded) {
    switch (phase.kind()) {
    case PopupPhase::actions:
    case PopupPhase::imageActions:
    case PopupPhase::tooLong:
        if (inside) stop();
        else schedule(chained ? chainActionsDelay : userStay());
        break;
    case PopupPhase::languageChoice:
        if (inside) stop();
        else schedule(languageChoiceDelay);
        break;
    case PopupPhase::folderInput:
    case PopupPhase::promptInput:
        if (inside) stop();
        break;
    case PopupPhase::running:
    case PopupPhase::dictating:
        break;
    case PopupPhase::done: {
        if (inside) {
            stop();
        } else if (!resultExpanded) {
            const auto* done = phase.as<PopupPhase::Done>();
            schedule(done->resultURL || done->resultText ? resultPreviewDelay : doneDismissDelay);
        }
        break;
    }
    case PopupPhase::unchanged:
        schedule(doneDismissDelay);
        break;
    case PopupPhase::saved:
        schedule(savedDismissDelay);
        break;
    case PopupPhase::failed:
        schedule(failedDismissDelay);
        break;
    case PopupPhase::actionInstallOffer:
        if (inside) stop();
        else schedule(installOfferDelay);
        break;
    case PopupPhase::dictationSave:
        if (inside) stop();
        else schedule(dictationSaveDelay);
        break;
    }
}
