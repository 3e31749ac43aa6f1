#pragma once

#include "Platform/KeyLabel.h"

// System-wide key combinations that reach Quillory whichever program is in front.
class GlobalHotKeys {
public:
    enum class GrabResult {
        Grabbed,  // the combination now reaches Quillory
        Taken,    // another program (or another of Quillory's hot keys) holds it
        Failed,   // the desktop could not be asked (no display, unknown key)
    };
    // Told of the presses of a combination it grabbed.
    class Listener {
    public:
        virtual ~Listener() = default;
        // Called on the main thread for each press and release of the combination (key repeats
        // are not reported).
        virtual void hotKey(const KeyChord& chord, bool pressed) = 0;
        // Asked on each press first: true hands the press on to the window in front, as if the
        // combination were not grabbed, and hotKey is not called for it.
        virtual bool passesThrough(const KeyChord& chord) = 0;
    };

    virtual ~GlobalHotKeys() = default;

    // Grabs the combination for the listener, which stays until the combination is let go.
    virtual GrabResult grab(const KeyChord& chord, Listener& listener) = 0;
    // Releases a combination grabbed before; nothing for one that is not held.
    virtual void ungrab(const KeyChord& chord) = 0;
    // Whether another program holds the combination (asked without keeping it).
    virtual bool isTakenElsewhere(const KeyChord& chord) = 0;
};
