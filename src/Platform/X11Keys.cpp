#include "Platform/X11Keys.h"

#include <QList>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/record.h>

namespace X11Keys {

unsigned long keysymFor(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return XK_a + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return XK_0 + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Slash: return XK_slash;
    case Qt::Key_Insert: return XK_Insert;
    default: return 0;
    }
}

int qtKeyFor(unsigned long keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return Qt::Key_A + int(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z) return Qt::Key_A + int(keysym - XK_A);
    if (keysym >= XK_0 && keysym <= XK_9) return Qt::Key_0 + int(keysym - XK_0);
    switch (keysym) {
    case XK_space: return Qt::Key_Space;
    case XK_Escape: return Qt::Key_Escape;
    case XK_Return: return Qt::Key_Return;
    case XK_KP_Enter: return Qt::Key_Enter;
    case XK_Up: return Qt::Key_Up;
    case XK_Down: return Qt::Key_Down;
    case XK_BackSpace: return Qt::Key_Backspace;
    case XK_slash: return Qt::Key_Slash;
    case XK_Insert: return Qt::Key_Insert;
    default: return 0;
    }
}

namespace {

// The modifier bit whose keys include one of the keysyms.
unsigned maskOfKeysyms(Display* display, XModifierKeymap* map, std::initializer_list<KeySym> syms) {
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
            if (code == 0) continue;
            const KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
            for (KeySym s : syms)
                if (sym == s) return 1u << mod;
        }
    }
    return 0;
}

}  // namespace

Masks masks(_XDisplay* display) {
    Masks m;
    m.ctrl = ControlMask;
    m.shift = ShiftMask;
    m.capsLock = LockMask;
    m.alt = Mod1Mask;
    m.super = Mod4Mask;
    m.numLock = Mod2Mask;
    if (!display) return m;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return m;
    if (unsigned a = maskOfKeysyms(display, map, {XK_Alt_L, XK_Alt_R, XK_Meta_L})) m.alt = a;
    if (unsigned s = maskOfKeysyms(display, map, {XK_Super_L, XK_Super_R})) m.super = s;
    if (unsigned n = maskOfKeysyms(display, map, {XK_Num_Lock})) m.numLock = n;
    XFreeModifiermap(map);
    return m;
}

unsigned maskFor(Qt::KeyboardModifiers modifiers, const Masks& m) {
    unsigned mask = 0;
    if (modifiers & Qt::ControlModifier) mask |= m.ctrl;
    if (modifiers & Qt::AltModifier) mask |= m.alt;
    if (modifiers & Qt::MetaModifier) mask |= m.super;
    if (modifiers & Qt::ShiftModifier) mask |= m.shift;
    return mask;
}

Qt::KeyboardModifiers modifiersFor(unsigned state, const Masks& m) {
    Qt::KeyboardModifiers mods;
    if (state & m.ctrl) mods |= Qt::ControlModifier;
    if (state & m.alt) mods |= Qt::AltModifier;
    if (state & m.super) mods |= Qt::MetaModifier;
    if (state & m.shift) mods |= Qt::ShiftModifier;
    return mods;
}

QList<unsigned> lockVariants(unsigned mask, const Masks& m) {
    return {mask, mask | m.capsLock, mask | m.numLock, mask | m.capsLock | m.numLock};
}

QList<ModifierKey> modifierKeys(_XDisplay* display) {
    QList<ModifierKey> keys;
    if (!display) return keys;
    const struct {
        KeySym sym;
        Qt::KeyboardModifier modifier;
    } table[] = {
        {XK_Control_L, Qt::ControlModifier}, {XK_Control_R, Qt::ControlModifier},
        {XK_Alt_L, Qt::AltModifier},         {XK_Alt_R, Qt::AltModifier},
        {XK_Meta_L, Qt::AltModifier},        {XK_Super_L, Qt::MetaModifier},
        {XK_Super_R, Qt::MetaModifier},      {XK_Shift_L, Qt::ShiftModifier},
        {XK_Shift_R, Qt::ShiftModifier},
    };
    for (const auto& entry : table) {
        const KeyCode code = XKeysymToKeycode(display, entry.sym);
        if (code != 0) keys.append({code, entry.modifier});
    }
    return keys;
}

bool hasTapExtensions(_XDisplay* display) {
    if (!display) return false;
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(display, "XTEST", &opcode, &event, &error) &&
           XQueryExtension(display, "RECORD", &opcode, &event, &error);
}

unsigned long createDeviceRecordContext(_XDisplay* control, int firstEvent, int lastEvent) {
    XRecordRange* range = XRecordAllocRange();
    if (!range) return 0;
    range->device_events.first = static_cast<unsigned char>(firstEvent);
    range->device_events.last = static_cast<unsigned char>(lastEvent);
    XRecordClientSpec clients = XRecordAllClients;
    const XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    XFree(range);
    return context;
}

}  // namespace X11Keys
