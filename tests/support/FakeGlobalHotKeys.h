#pragma once

#include "Platform/GlobalHotKeys.h"

#include <QList>

// Hot keys without a desktop: `takenElsewhere` lists what other programs hold; tests press
// grabbed combinations with press()/release().
class FakeGlobalHotKeys final : public GlobalHotKeys {
public:
    QList<KeyChord> held;
    QList<KeyChord> takenElsewhere;
    bool failing = false;

    GrabResult grab(const KeyChord& chord) override {
        if (failing) return GrabResult::Failed;
        if (held.contains(chord) || takenElsewhere.contains(chord)) return GrabResult::Taken;
        held.append(chord);
        return GrabResult::Grabbed;
    }
    void ungrab(const KeyChord& chord) override { held.removeOne(chord); }
    bool isTakenElsewhere(const KeyChord& chord) override { return takenElsewhere.contains(chord); }

    // Presses handed on to the window in front (passesThrough said so) instead of reported.
    QList<KeyChord> passedThrough;

    void press(const KeyChord& chord) {
        if (!held.contains(chord)) return;
        if (passesThrough && passesThrough(chord)) {
            passedThrough.append(chord);
            return;
        }
        if (onKey) onKey(chord, true);
    }
    void release(const KeyChord& chord) {
        if (held.contains(chord) && onKey) onKey(chord, false);
    }
};
