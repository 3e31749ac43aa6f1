#pragma once

#include "Platform/KeyLabel.h"

#include <QString>

// How a terminal takes the keyboard's copy and paste.
enum class TerminalKind {
    none,           // not a terminal: Ctrl+C and Ctrl+V
    shiftedKeys,    // copy on Ctrl+Shift+C, paste on Ctrl+Shift+V (Ctrl+C is an interrupt)
    selectionOnly,  // copies by selecting into PRIMARY and pastes PRIMARY on Shift+Insert
};

// Posts key combinations into the program in front, as if typed, marked so that Quillory's
// own key tap lets them through.
class KeySynthesizer {
public:
    virtual ~KeySynthesizer() = default;
    // Presses and releases the combination; false when it could not be posted.
    virtual bool post(const KeyChord& chord) = 0;

    // The kind of terminal a window class (WM_CLASS) names; none for any other program.
    static TerminalKind terminalKind(const QString& windowClass);
    // Whether a window class is a terminal's, where Ctrl+C is an interrupt.
    static bool isTerminalClass(const QString& windowClass) {
        return terminalKind(windowClass) != TerminalKind::none;
    }
};
