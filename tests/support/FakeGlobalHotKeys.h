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

    GrabResult grab(const KeyChord& chord, Listener& listener) override {
        if (failing) return GrabResult::Failed;
        if (held.contains(chord) || takenElsewhere.contains(chord)) return GrabResult::Taken;
        held.append(chord);
        m_listeners.append(&listener);
        return GrabResult::Grabbed;
    }
    void ungrab(const KeyChord& chord) override {
        const qsizetype at = held.indexOf(chord);
        if (at < 0) return;
        held.removeAt(at);
        m_listeners.removeAt(at);
    }
    bool isTakenElsewhere(const KeyChord& chord) override { return takenElsewhere.contains(chord); }

    // Presses handed on to the window in front (passesThrough said so) instead of reported.
    QList<KeyChord> passedThrough;

    void press(const KeyChord& chord) {
        const qsizetype at = held.indexOf(chord);
        if (at < 0) return;
        if (m_listeners[at]->passesThrough(chord)) {
            passedThrough.append(chord);
            return;
        }
        m_listeners[at]->hotKey(chord, true);
    }
    void release(const KeyChord& chord) {
        const qsizetype at = held.indexOf(chord);
        if (at >= 0) m_listeners[at]->hotKey(chord, false);
    }

private:
    QList<Listener*> m_listeners;  // the listener of each combination in `held`
};
