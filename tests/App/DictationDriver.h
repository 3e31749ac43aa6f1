#pragma once

#include "CoordinatorFixture.h"

#include "support/EventLoopUtil.h"

// Steps of a dictation through the coordinator over the fixture's scripted speech engine.
namespace dictation_road {

inline const PopupPhase::Dictating* dictating(CoordinatorFixture& f) {
    return f.popup().model().phase().as<PopupPhase::Dictating>();
}

inline void say(CoordinatorFixture& f, const QString& text, bool isFinal) {
    SpeechResult r;
    r.text = text;
    r.isFinal = isFinal;
    f.speech.lastAnalyzer->deliver(r);
}

inline bool reach(AppCoordinator& c, DictationController::Status s) {
    return testing_support::spinUntil([&] { return c.dictation().status() == s; }, 10000);
}

// Starts a dictation from the menu entry, says the text (nothing when empty) and stops it;
// true once the session is idle again and what it finished with has been handled.
inline bool dictate(CoordinatorFixture& f, const QString& text) {
    AppCoordinator& c = *f.coordinator;
    c.dictationRoad().toggleDictation();
    if (!reach(c, DictationController::Status::listening)) return false;
    if (!text.isEmpty()) say(f, text, true);
    c.dictationRoad().toggleDictation();
    if (!reach(c, DictationController::Status::idle)) return false;
    testing_support::drainEvents();
    return true;
}

}  // namespace dictation_road
