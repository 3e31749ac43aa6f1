#pragma once

#include "Platform/KeyLabel.h"

#include <QString>

// Posts key combinations into the program in front, as if typed, marked so that Quillory's
// own key tap lets them through.
class KeySynthesizer {
public:
    virtual ~KeySynthesizer() = default;
    // Presses and releases the combination; false when it could not be posted.
    virtual bool post(const KeyChord& chord) = 0;

    // Whether a window class is a terminal's, where the paste shortcut carries Shift.
    static bool isTerminalClass(const QString& windowClass);
};
