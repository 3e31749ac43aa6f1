#pragma once

#include "Platform/KeyLabel.h"

#include <functional>

// System-wide key combinations that reach Quillory whichever program is in front.
class GlobalHotKeys {
public:
    enum class GrabResult {
        Grabbed,  // the combination now reaches Quillory
        Taken,    // another program (or another of Quillory's hot keys) holds it
        Failed,   // the desktop could not be asked (no display, unknown key)
    };
    virtual ~GlobalHotKeys() = default;

    virtual GrabResult grab(const KeyChord& chord) = 0;
    // Releases a combination grabbed before; nothing for one that is not held.
    virtual void ungrab(const KeyChord& chord) = 0;
    // Whether another program holds the combination (asked without keeping it).
    virtual bool isTakenElsewhere(const KeyChord& chord) = 0;

    // Called on the main thread for each press and release of a grabbed combination
    // (key repeats are not reported).
    std::function<void(const KeyChord&, bool pressed)> onKey;
    // Asked on each press before onKey: true hands the press on to the window in front, as if
    // the combination were not grabbed, and onKey is not called for it.
    std::function<bool(const KeyChord&)> passesThrough;
};
