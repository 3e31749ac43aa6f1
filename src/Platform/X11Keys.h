#pragma once

#include "Platform/KeyLabel.h"

#include <QList>

#include <functional>

struct _XDisplay;

// What the X11 key layers share: key ids to keysyms, modifiers to X modifier masks, and the
// record of keys Quillory has just posted itself (X events carry no tag, so a posted key is
// recognised by its key code within a short in-flight window around the post).
namespace X11Keys {

unsigned long keysymFor(int qtKey);  // 0 when the key has no keysym here
int qtKeyFor(unsigned long keysym);  // 0 when the keysym is not one Quillory tells apart

struct Masks {
    unsigned ctrl = 0, alt = 0, super = 0, shift = 0, numLock = 0, capsLock = 0;
};
Masks masks(_XDisplay* display);
unsigned maskFor(Qt::KeyboardModifiers modifiers, const Masks& masks);
Qt::KeyboardModifiers modifiersFor(unsigned state, const Masks& masks);
// The mask and its NumLock / CapsLock variants, which grabs must all name.
QList<unsigned> lockVariants(unsigned mask, const Masks& masks);

// The key codes of Ctrl, Alt, Super and Shift keys, and the modifier each one gives.
struct ModifierKey {
    unsigned keycode;
    Qt::KeyboardModifier modifier;
};
QList<ModifierKey> modifierKeys(_XDisplay* display);

// In-flight window: a posted key-down is expected back within this many milliseconds.
constexpr int kOwnEventWindowMs = 1000;

// Whether the display has both extensions the key tap and the synthesized paste need.
bool hasTapExtensions(_XDisplay* display);

// A RECORD context on the control connection for every client's device events in the range
// (X event codes, e.g. KeyPress..ButtonPress); 0 when the server refuses one.
unsigned long createDeviceRecordContext(_XDisplay* control, int firstEvent, int lastEvent);

}  // namespace X11Keys
