#include "Platform/X11KeyTap.h"

#include "Platform/Logger.h"
#include "Platform/X11Keys.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <chrono>

namespace {

const Logger& tapLog() {
    static const Logger log(QStringLiteral("interceptor"));
    return log;
}

}  // namespace

X11KeyTap::X11KeyTap(QObject* parent) : QObject(parent) {
    m_display = XOpenDisplay(nullptr);
    if (m_display) {
        XkbSetDetectableAutoRepeat(m_display, True, nullptr);
        // Grab events arrive on this connection; they are only drained (the observer decides).
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drainEvents(); });
    }
}

X11KeyTap::~X11KeyTap() {
    stop();
    m_notifier.reset();
    if (m_display) XCloseDisplay(m_display);
}

bool X11KeyTap::isTrusted() const { return X11Keys::hasTapExtensions(m_display); }

bool X11KeyTap::start(Handler handler) {
    m_handler = std::move(handler);
    if (m_running) return true;
    if (!isTrusted()) return false;
    const bool opened = m_session.start(KeyPress, ButtonPress, [this](const unsigned char* bytes, std::size_t) {
        const int type = bytes[0] & 0x7f;
        const unsigned detail = bytes[1];
        QMetaObject::invokeMethod(&m_mainThreadInbox, [this, type, detail] { deliver({type, detail}); },
                                  Qt::QueuedConnection);
    });
    if (!opened) return false;
    if (!m_session.waitUntilRecording(std::chrono::seconds(3))) {
        stop();
        return false;
    }
    m_running = true;
    applyGrabs();
    return true;
}

void X11KeyTap::stop() {
    m_session.stop();
    m_running = false;
    applyGrabs();
    m_down.clear();
}

void X11KeyTap::drainEvents() {
    if (!m_display) return;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
    }
}

void X11KeyTap::grabChord(const KeyChord& chord, bool grab) {
    if (!m_display) return;
    const KeySym sym = X11Keys::keysymFor(chord.key);
    const KeyCode code = sym ? XKeysymToKeycode(m_display, sym) : 0;
    if (code == 0) return;
    xcb_connection_t* conn = XGetXCBConnection(m_display);
    const xcb_window_t root = DefaultRootWindow(m_display);
    const auto masks = X11Keys::masks(m_display);
    for (unsigned mask : X11Keys::lockVariants(X11Keys::maskFor(chord.modifiers, masks), masks)) {
        xcb_void_cookie_t cookie =
            grab ? xcb_grab_key_checked(conn, 0, root, uint16_t(mask), code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
                 : xcb_ungrab_key_checked(conn, code, root, uint16_t(mask));
        if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
            // Another program holds this combination; it then reaches that program, not us.
            if (grab) tapLog().error(QStringLiteral("A key the tap needs is grabbed by another program"));
            free(error);
        }
    }
}

void X11KeyTap::setSwallowedKeys(const QList<KeyChord>& chords) {
    m_wanted = chords;
    applyGrabs();
}

void X11KeyTap::applyGrabs() {
    // Grabs are held only while the tap runs and only for the keys named now.
    const QList<KeyChord> wanted = m_running ? m_wanted : QList<KeyChord>{};
    for (const KeyChord& old : std::as_const(m_grabbed))
        if (!wanted.contains(old)) grabChord(old, false);
    for (const KeyChord& chord : std::as_const(wanted))
        if (!m_grabbed.contains(chord)) grabChord(chord, true);
    m_grabbed = wanted;
}

bool X11KeyTap::isGrabbed(int key, Qt::KeyboardModifiers modifiers) const {
    return m_grabbed.contains(KeyChord{key, modifiers});
}

Qt::KeyboardModifiers X11KeyTap::heldModifiers(unsigned exceptKeycode) const {
    Qt::KeyboardModifiers mods;
    for (const auto& mk : X11Keys::modifierKeys(m_display))
        if (mk.keycode != exceptKeycode && m_down.contains(mk.keycode)) mods |= mk.modifier;
    return mods;
}

void X11KeyTap::deliver(RawEvent raw) {
    if (!m_running || !m_display) return;
    if (raw.type == KeyRelease) {
        m_down.remove(raw.detail);
        return;
    }
    if (raw.type == ButtonPress) {
        if (raw.detail == Button1 && m_handler) {
            KeyEvent event;
            event.type = KeyEvent::Type::LeftMouseDown;
            m_handler(event);
        }
        return;
    }
    if (raw.type != KeyPress) return;

    KeyEvent event;
    event.isRepeat = m_down.contains(raw.detail);
    m_down.insert(raw.detail);
    event.isOwnEvent = !event.isRepeat && X11Keys::consumeOwnPress(raw.detail);
    event.modifiers = heldModifiers(raw.detail);
    const KeySym base = XkbKeycodeToKeysym(m_display, KeyCode(raw.detail), 0, 0);
    event.key = X11Keys::qtKeyFor(base);
    if (!(event.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        XKeyEvent xkey{};
        xkey.type = KeyPress;
        xkey.display = m_display;
        xkey.keycode = raw.detail;
        xkey.state = (event.modifiers & Qt::ShiftModifier) ? ShiftMask : 0;
        char buffer[8] = {};
        KeySym sym = 0;
        const int length = XLookupString(&xkey, buffer, sizeof buffer, &sym, nullptr);
        if (length > 0) event.text = QString::fromLatin1(buffer, length);
    }
    if (!m_handler) return;
    const KeyVerdict verdict = m_handler(event);

    // Keys that were not grabbed have reached their program already.
    if (event.isOwnEvent || event.key == 0 || !isGrabbed(event.key, event.modifiers)) return;
    if (verdict.swallow) return;
    const KeyChord grabbed{event.key, event.modifiers};
    replay(raw.detail, verdict.rewriteModifiers.value_or(event.modifiers), &grabbed);
}

void X11KeyTap::replay(unsigned keycode, Qt::KeyboardModifiers wanted, const KeyChord* liftGrab) {
    // The key must not meet our own grab again on its way to the focused window.
    XUngrabKeyboard(m_display, CurrentTime);
    const bool lifted = liftGrab && m_grabbed.contains(*liftGrab);
    if (lifted) grabChord(*liftGrab, false);

    // The server's key state now, not the observed one: the user may have let go already.
    char keymap[32] = {};
    XQueryKeymap(m_display, keymap);
    auto isDown = [&keymap](unsigned code) { return code < 256 && (keymap[code / 8] & (1 << (code % 8))); };
    Qt::KeyboardModifiers held;
    QList<unsigned> pressedByUs;
    for (const auto& mk : X11Keys::modifierKeys(m_display)) {
        if (mk.keycode == keycode || !isDown(mk.keycode)) continue;
        if (wanted & mk.modifier) {
            held |= mk.modifier;
        } else {
            XTestFakeKeyEvent(m_display, mk.keycode, False, CurrentTime);
            m_down.remove(mk.keycode);
        }
    }
    for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier, Qt::ShiftModifier}) {
        if (!(wanted & m) || (held & m)) continue;
        for (const auto& mk : X11Keys::modifierKeys(m_display)) {
            if (mk.modifier != m) continue;
            X11Keys::noteOwnPress(mk.keycode);
            XTestFakeKeyEvent(m_display, mk.keycode, True, CurrentTime);
            pressedByUs.append(mk.keycode);
            break;
        }
    }
    // The hot-key layer lifts its grab of this combination too, until the server has the post.
    const KeyChord posted{X11Keys::qtKeyFor(XkbKeycodeToKeysym(m_display, KeyCode(keycode), 0, 0)), wanted};
    X11Keys::aroundOwnPost(posted, true);
    X11Keys::noteOwnPress(keycode);
    XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    for (unsigned code : pressedByUs) XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    if (lifted) grabChord(*liftGrab, true);
    XSync(m_display, False);
    X11Keys::aroundOwnPost(posted, false);
}

bool X11KeyTap::post(const KeyChord& chord) {
    if (!m_display || !isTrusted()) return false;
    const KeySym sym = X11Keys::keysymFor(chord.key);
    const KeyCode code = sym ? XKeysymToKeycode(m_display, sym) : 0;
    if (code == 0) return false;
    replay(code, chord.modifiers, &chord);
    XSync(m_display, False);
    return true;
}
