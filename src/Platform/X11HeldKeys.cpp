#include "Platform/X11HeldKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>

#include <cstring>

namespace {

QSet<unsigned> keysDown(Display* display, XID id) {
    QSet<unsigned> down;
    XDevice* device = XOpenDevice(display, id);
    if (!device) return down;
    if (XDeviceState* state = XQueryDeviceState(display, device)) {
        auto* entry = state->data;
        for (int i = 0; i < state->num_classes; ++i) {
            if (entry->c_class == KeyClass) {
                const auto* keys = reinterpret_cast<const XKeyState*>(entry);
                for (int code = 0; code < 256 && code / 8 < 32; ++code)
                    if (keys->keys[code / 8] & (1 << (code % 8))) down.insert(unsigned(code));
            }
            entry = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(entry) + entry->length);
        }
        XFreeDeviceState(state);
    }
    XCloseDevice(display, device);
    return down;
}

}  // namespace

X11HeldKeys X11HeldKeys::query(Display* display) {
    X11HeldKeys held;
    int opcode = 0, event = 0, error = 0;
    if (!display || !XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return held;
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display, &count);
    if (!devices) return held;
    held.known = true;
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != IsXExtensionKeyboard) continue;  // the slave keyboards
        const bool xtest = devices[i].name && std::strstr(devices[i].name, "XTEST");
        (xtest ? held.byXTest : held.byKeyboards) += keysDown(display, devices[i].id);
    }
    XFreeDeviceList(devices);
    return held;
}
