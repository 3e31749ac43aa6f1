#pragma once

#include "Platform/X11HeldKeys.h"

#include <QString>
#include <QStringList>

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <cstring>

// The display's own keyboard device (Xvfb's), typed on as a real keyboard is: its keys are held
// on that device, apart from the XTEST device that posted keys (xdotool's, and Quillory's) use.
class DeviceKeyboard {
public:
    DeviceKeyboard() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        int count = 0;
        XDeviceInfo* devices = XListInputDevices(m_display, &count);
        for (int i = 0; i < count && !m_device; ++i)
            if (devices[i].use == IsXExtensionKeyboard && !std::strstr(devices[i].name, "XTEST"))
                m_device = XOpenDevice(m_display, devices[i].id);
        if (devices) XFreeDeviceList(devices);
    }
    ~DeviceKeyboard() {
        if (m_device) XCloseDevice(m_display, m_device);
        if (m_display) XCloseDisplay(m_display);
    }
    DeviceKeyboard(const DeviceKeyboard&) = delete;
    DeviceKeyboard& operator=(const DeviceKeyboard&) = delete;

    bool isOpen() const { return m_device; }

    // Keys that are down anywhere: for the server, or on any keyboard device, XTEST's included.
    static QStringList heldAnywhere() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return {QStringLiteral("no display")};
        char keymap[32] = {};
        XQueryKeymap(display, keymap);
        const X11HeldKeys devices = X11HeldKeys::query(display);
        QStringList held;
        for (unsigned code = 8; code < 256; ++code) {
            const bool down = keymap[code / 8] & (1 << (code % 8));
            if (!down && !devices.byKeyboards.contains(code) && !devices.byXTest.contains(code)) continue;
            const char* name = XKeysymToString(XkbKeycodeToKeysym(display, KeyCode(code), 0, 0));
            held << QStringLiteral("%1%2%3%4")
                        .arg(QString::fromLatin1(name ? name : "?"), down ? QStringLiteral(" server") : QString(),
                             devices.byKeyboards.contains(code) ? QStringLiteral(" keyboard") : QString(),
                             devices.byXTest.contains(code) ? QStringLiteral(" xtest") : QString());
        }
        XCloseDisplay(display);
        return held;
    }
    // A key by its keysym name ("Alt_L", "c", "Tab"), as xdotool names keys.
    void down(const QString& name) { send(name, true); }
    void up(const QString& name) { send(name, false); }

private:
    void send(const QString& name, bool press) {
        if (!m_device) return;
        const QByteArray latin = name.toLatin1();
        const KeySym sym = XStringToKeysym(latin.constData());
        const KeyCode code = sym ? XKeysymToKeycode(m_display, sym) : 0;
        if (code == 0) return;
        XTestFakeDeviceKeyEvent(m_display, m_device, code, press ? True : False, nullptr, 0, 0);
        XSync(m_display, False);
    }

    Display* m_display = nullptr;
    XDevice* m_device = nullptr;
};

// Xlib's macros would shadow Qt's and the tests' own names.
#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
