#include "Platform/X11GlobalHotKeys.h"
#include "Platform/X11ConnectionLoss.h"

#include "Platform/X11Keys.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

X11GlobalHotKeys::X11GlobalHotKeys(X11OwnPostGuards& postGuards, QObject* parent)
    : QObject(parent), m_postGuards(postGuards) {
    m_display = XOpenDisplay(nullptr);
    X11ConnectionLoss::guard(m_display);
    if (!m_display) return;
    // Key repeats then come as presses only, which are dropped below.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { processEvents(); });
    // Xlib may have read events into its queue during a round trip; pick them up before sleeping.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { processEvents(); });
    m_postGuard = m_postGuards.add([this](const KeyChord& posted, bool before) { liftAroundPost(posted, before); });
}

X11GlobalHotKeys::~X11GlobalHotKeys() {
    if (m_postGuard) m_postGuards.remove(m_postGuard);
    m_notifier.reset();
    if (m_display) {
        for (const Held& held : std::as_const(m_held)) ungrabOnServer(held.chord);
        X11ConnectionLoss::unguard(m_display);
        XCloseDisplay(m_display);
    }
}

X11GlobalHotKeys::Outcome X11GlobalHotKeys::grabOnServer(const KeyChord& chord) {
    if (!m_display) return Outcome::Failed;
    const unsigned long sym = X11Keys::keysymFor(chord.key);
    const KeyCode code = sym ? XKeysymToKeycode(m_display, sym) : 0;
    if (code == 0) return Outcome::Failed;
    xcb_connection_t* conn = XGetXCBConnection(m_display);
    const xcb_window_t root = DefaultRootWindow(m_display);
    const auto masks = X11Keys::masks(m_display);
    const QList<unsigned> variants = X11Keys::lockVariants(X11Keys::maskFor(chord.modifiers, masks), masks);
    QList<unsigned> made;
    Outcome outcome = Outcome::Grabbed;
    for (unsigned mask : variants) {
        auto cookie = xcb_grab_key_checked(conn, 1, root, uint16_t(mask), code, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_SYNC);
        if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
            outcome = error->error_code == XCB_ACCESS ? Outcome::Taken : Outcome::Failed;
            free(error);
            break;
        }
        made.append(mask);
    }
    if (outcome != Outcome::Grabbed) {
        // All or nothing: a half-grabbed combination would work only with some locks on.
        for (unsigned mask : made) free(xcb_request_check(conn, xcb_ungrab_key_checked(conn, code, root, uint16_t(mask))));
    }
    return outcome;
}

void X11GlobalHotKeys::ungrabOnServer(const KeyChord& chord) {
    const unsigned long sym = X11Keys::keysymFor(chord.key);
    const KeyCode code = sym ? XKeysymToKeycode(m_display, sym) : 0;
    if (code == 0) return;
    xcb_connection_t* conn = XGetXCBConnection(m_display);
    const xcb_window_t root = DefaultRootWindow(m_display);
    const auto masks = X11Keys::masks(m_display);
    for (unsigned mask : X11Keys::lockVariants(X11Keys::maskFor(chord.modifiers, masks), masks))
        free(xcb_request_check(conn, xcb_ungrab_key_checked(conn, code, root, uint16_t(mask))));
}

X11GlobalHotKeys::Listener* X11GlobalHotKeys::listenerOf(const KeyChord& chord) const {
    for (const Held& held : m_held)
        if (held.chord == chord) return held.listener;
    return nullptr;
}

bool X11GlobalHotKeys::forget(const KeyChord& chord) {
    return m_held.removeIf([&](const Held& held) { return held.chord == chord; }) > 0;
}

GlobalHotKeys::GrabResult X11GlobalHotKeys::grab(const KeyChord& chord, Listener& listener) {
    // The server lets a client grab its own combination twice; two hot keys on one
    // combination are refused here, as the desktop refuses another program's.
    if (listenerOf(chord)) return GrabResult::Taken;
    switch (grabOnServer(chord)) {
    case Outcome::Grabbed:
        m_held.append({chord, &listener});
        return GrabResult::Grabbed;
    case Outcome::Taken:
        return GrabResult::Taken;
    case Outcome::Failed:
        break;
    }
    return GrabResult::Failed;
}

void X11GlobalHotKeys::ungrab(const KeyChord& chord) {
    if (!m_display || !forget(chord)) return;
    ungrabOnServer(chord);
}

bool X11GlobalHotKeys::isTakenElsewhere(const KeyChord& chord) {
    if (listenerOf(chord)) return false;
    const Outcome outcome = grabOnServer(chord);
    if (outcome == Outcome::Grabbed) ungrabOnServer(chord);
    return outcome == Outcome::Taken;
}

void X11GlobalHotKeys::liftAroundPost(const KeyChord& posted, bool before) {
    if (!m_display || !listenerOf(posted)) return;
    if (before) {
        ungrabOnServer(posted);
    } else if (grabOnServer(posted) != Outcome::Grabbed) {
        forget(posted);  // taken meanwhile by another program: it is no longer ours
    }
}

void X11GlobalHotKeys::processEvents() {
    if (!m_display) return;
    // Runs before every sleep of the event loop: the modifier map costs a round trip to the
    // server, so it is asked only when a key came.
    std::optional<X11Keys::Masks> masks;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        const XKeyEvent& key = event.xkey;
        if (event.type == KeyRelease) {
            // The modifiers may already be up when the key is let go: the press decides.
            const auto it = m_pressed.find(key.keycode);
            if (it == m_pressed.end()) continue;
            const KeyChord chord = it.value();
            m_pressed.erase(it);
            if (Listener* listener = listenerOf(chord)) listener->hotKey(chord, false);
            continue;
        }
        if (m_pressed.contains(key.keycode)) {  // a key repeat
            XAllowEvents(m_display, AsyncKeyboard, key.time);
            continue;
        }
        const int qtKey = X11Keys::qtKeyFor(XkbKeycodeToKeysym(m_display, KeyCode(key.keycode), 0, 0));
        if (!masks) masks = X11Keys::masks(m_display);
        const KeyChord chord{qtKey, X11Keys::modifiersFor(key.state, *masks)};
        // The grab froze the keyboard: replay hands the press to the focused window as if
        // nothing held it; otherwise the press is ours and typing goes on at once.
        Listener* listener = listenerOf(chord);
        if (listener && listener->passesThrough(chord)) {
            XAllowEvents(m_display, ReplayKeyboard, key.time);
            XFlush(m_display);
            continue;
        }
        XAllowEvents(m_display, AsyncKeyboard, key.time);
        XFlush(m_display);
        if (!listener) continue;
        m_pressed.insert(key.keycode, chord);
        listener->hotKey(chord, true);
    }
    XFlush(m_display);
}
