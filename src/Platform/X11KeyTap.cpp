#include "Platform/X11KeyTap.h"
#include "Platform/X11ConnectionLoss.h"

#include "Platform/Logger.h"
#include "Platform/X11HeldKeys.h"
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

#include <algorithm>
#include <chrono>

namespace {

const Logger& tapLog() {
    static const Logger log(QStringLiteral("interceptor"));
    return log;
}

}  // namespace

X11KeyTap::X11KeyTap(Clock& clock, const X11OwnPostGuards& postGuards, QObject* parent)
    : QObject(parent), m_clock(clock), m_postGuards(postGuards) {
    m_display = XOpenDisplay(nullptr);
    X11ConnectionLoss::guard(m_display);
    if (m_display) {
        // Repeats of a key our grab keeps then come as presses only.
        XkbSetDetectableAutoRepeat(m_display, True, nullptr);
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drainEvents(); });
        // Xlib may have read a grabbed press into its queue during a round trip; the keyboard
        // waits for it, so it is picked up before the event loop sleeps.
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { drainEvents(); });
    }
}

void X11KeyTap::noteOwnPress(unsigned keycode, Qt::KeyboardModifiers modifiers) {
    m_ownPresses.append({keycode, modifiers, m_clock.now().addMSecs(X11Keys::kOwnEventWindowMs)});
}

bool X11KeyTap::consumeOwnPress(unsigned keycode, std::optional<Qt::KeyboardModifiers> modifiers) {
    const QDateTime now = m_clock.now();
    m_ownPresses.removeIf([&now](const OwnPress& p) { return p.deadline < now; });
    for (qsizetype i = 0; i < m_ownPresses.size(); ++i) {
        const OwnPress& own = m_ownPresses.at(i);
        if (own.keycode == keycode && (!modifiers || own.modifiers == *modifiers)) {
            m_ownPresses.removeAt(i);
            return true;
        }
    }
    return false;
}

X11KeyTap::~X11KeyTap() {
    stop();
    m_notifier.reset();
    if (m_display) {
        X11ConnectionLoss::unguard(m_display);
        XCloseDisplay(m_display);
    }
    m_display = nullptr;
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
    releaseKeyboardGrab();
    m_kept.clear();
    m_replayed.clear();
    m_down.clear();
}

void X11KeyTap::releaseKeyboardGrab() {
    if (!m_display) return;
    bool holding = false;
    for (KeptKey& kept : m_kept) {
        holding = holding || kept.grabHolds;
        kept.grabHolds = false;
    }
    if (!holding) return;
    // The kept key's release then goes to the focused window; a rewrite waits for the observer.
    XUngrabKeyboard(m_display, CurrentTime);
    XFlush(m_display);
}

void X11KeyTap::drainEvents() {
    if (!m_display) return;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == KeyPress) grabbedPress(event);
        else if (event.type == KeyRelease) grabbedRelease(event);
    }
}

void X11KeyTap::grabbedPress(const XEvent& event) {
    const XKeyEvent& key = event.xkey;
    const unsigned code = key.keycode;
    const auto kept = m_kept.find(code);
    if (kept != m_kept.end() && kept->grabHolds) {
        // A repeat of the key we keep: kept too, and the keyboard waits for the next event.
        XAllowEvents(m_display, SyncKeyboard, key.time);
        XFlush(m_display);
        return;
    }
    // While our keyboard grab waits on a kept key, any other key is the focused window's. A
    // kept key whose grab was given away already only waits for the observer to report its
    // release (late on a busy machine): a new press is asked about as usual.
    const bool holding = std::any_of(m_kept.cbegin(), m_kept.cend(), [](const KeptKey& k) { return k.grabHolds; });
    if (holding) {
        giveBackWhileKeeping(key.time);
        return;
    }
    const Qt::KeyboardModifiers modifiers = X11Keys::modifiersFor(key.state, X11Keys::masks(m_display));
    const bool repeat = m_replayed.contains(code);
    KeyVerdict verdict;
    // Our own posts pass untouched (their grab is lifted around them; this is the safety net).
    // A press with the modifiers of a chord we posted is ours; any other is the user's, whose
    // press the observer may report only after it (a press of ours still on its way there).
    if (!consumeOwnPress(code, modifiers) && m_running && m_handler) {
        const KeyEvent keyEvent = keyEventFor(code, modifiers, repeat);
        if (keyEvent.key != 0 && isGrabbed(keyEvent.key, keyEvent.modifiers)) verdict = m_handler(keyEvent);
    }
    if (!verdict.swallow && !verdict.rewriteModifiers) {
        m_replayed.insert(code);
        XAllowEvents(m_display, ReplayKeyboard, key.time);
    } else {
        m_kept.insert(code, KeptKey{verdict.swallow ? std::nullopt : verdict.rewriteModifiers});
        // Each following event also waits for us, so any other key can still be given back.
        XAllowEvents(m_display, SyncKeyboard, key.time);
    }
    XFlush(m_display);
}

void X11KeyTap::grabbedRelease(const XEvent& event) {
    const XKeyEvent& key = event.xkey;
    const auto kept = m_kept.find(key.keycode);
    if (kept == m_kept.end() || !kept->grabHolds) {
        giveBackWhileKeeping(key.time);
        return;
    }
    // The grab ends with this release; the keyboard goes on at once.
    const auto rewrite = kept->rewrite;
    m_kept.erase(kept);
    XAllowEvents(m_display, AsyncKeyboard, key.time);
    XFlush(m_display);
    if (rewrite) postWhole(key.keycode, *rewrite);
}

void X11KeyTap::giveBackWhileKeeping(unsigned long time) {
    // Another key went down or up while we keep one (typing on, or a modifier let go first):
    // the event is the focused window's, and so is the kept key's release from now on (a
    // release it never saw the press of, which leaves nothing down). A rewrite then waits for
    // the observer to see its key go up.
    for (KeptKey& k : m_kept) k.grabHolds = false;
    XAllowEvents(m_display, ReplayKeyboard, time);
    XFlush(m_display);
    const QList<unsigned> codes = m_kept.keys();
    for (unsigned code : codes)
        if (m_kept.value(code).released) keptKeyReleased(code);
}

void X11KeyTap::keptKeyReleased(unsigned keycode) {
    const auto kept = m_kept.find(keycode);
    if (kept == m_kept.end()) return;
    if (kept->grabHolds) {
        kept->released = true;  // our grab will see the release, or give it away
        return;
    }
    const auto rewrite = kept->rewrite;
    m_kept.erase(kept);
    if (rewrite) postWhole(keycode, *rewrite);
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
            grab ? xcb_grab_key_checked(conn, 1, root, uint16_t(mask), code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC)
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

KeyEvent X11KeyTap::keyEventFor(unsigned keycode, Qt::KeyboardModifiers modifiers, bool repeat) const {
    KeyEvent event;
    event.isRepeat = repeat;
    event.modifiers = modifiers;
    const KeySym base = XkbKeycodeToKeysym(m_display, KeyCode(keycode), 0, 0);
    event.key = X11Keys::qtKeyFor(base);
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        XKeyEvent xkey{};
        xkey.type = KeyPress;
        xkey.display = m_display;
        xkey.keycode = keycode;
        xkey.state = (modifiers & Qt::ShiftModifier) ? ShiftMask : 0;
        char buffer[8] = {};
        KeySym sym = 0;
        const int length = XLookupString(&xkey, buffer, sizeof buffer, &sym, nullptr);
        if (length > 0) event.text = QString::fromLatin1(buffer, length);
    }
    return event;
}

void X11KeyTap::deliver(RawEvent raw) {
    if (!m_running || !m_display) return;
    if (raw.type == KeyRelease) {
        m_down.remove(raw.detail);
        m_replayed.remove(raw.detail);
        if (m_pressedAgain.contains(raw.detail) && !X11HeldKeys::query(m_display).byKeyboards.contains(raw.detail))
            releasePressedAgain(raw.detail);
        keptKeyReleased(raw.detail);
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

    const bool repeat = m_down.contains(raw.detail);
    m_down.insert(raw.detail);
    KeyEvent event = keyEventFor(raw.detail, heldModifiers(raw.detail), repeat);
    // A grabbed combination reaches the handler from the grab, before any program has it.
    if (event.key != 0 && isGrabbed(event.key, event.modifiers)) return;
    event.isOwnEvent = !repeat && consumeOwnPress(raw.detail);
    if (m_handler) m_handler(event);  // the key has reached its program already
}

void X11KeyTap::postWhole(unsigned keycode, Qt::KeyboardModifiers wanted) {
    const KeyChord posted{X11Keys::qtKeyFor(XkbKeycodeToKeysym(m_display, KeyCode(keycode), 0, 0)), wanted};
    // The key must not meet our own grab on its way to the focused window, nor the hot keys'.
    const bool lifted = m_grabbed.contains(posted);
    if (lifted) grabChord(posted, false);
    m_postGuards.around(posted, true);

    // The server's key state now, not the observed one: the user may have let go already.
    char keymap[32] = {};
    XQueryKeymap(m_display, keymap);
    auto isDown = [&keymap](unsigned code) { return code < 256 && (keymap[code / 8] & (1 << (code % 8))); };
    const X11HeldKeys before = X11HeldKeys::query(m_display);
    Qt::KeyboardModifiers held;
    QList<LetGo> letGo;
    QList<unsigned> pressedByUs;
    for (const auto& mk : X11Keys::modifierKeys(m_display)) {
        if (mk.keycode == keycode || !isDown(mk.keycode)) continue;
        if (wanted & mk.modifier) {
            held |= mk.modifier;
        } else {
            XTestFakeKeyEvent(m_display, mk.keycode, False, CurrentTime);
            letGo.append({mk.keycode, !before.known || before.byXTest.contains(mk.keycode)});
        }
    }
    for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier, Qt::ShiftModifier}) {
        if (!(wanted & m) || (held & m)) continue;
        for (const auto& mk : X11Keys::modifierKeys(m_display)) {
            if (mk.modifier != m) continue;
            noteOwnPress(mk.keycode);
            XTestFakeKeyEvent(m_display, mk.keycode, True, CurrentTime);
            pressedByUs.append(mk.keycode);
            break;
        }
    }
    // The server drops a press of a key that is down: let it go first.
    if (isDown(keycode)) XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    noteOwnPress(keycode, wanted);
    XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    for (auto it = pressedByUs.crbegin(); it != pressedByUs.crend(); ++it)
        XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
    XSync(m_display, False);
    pressAgainWhileHeld(letGo);
    if (lifted) grabChord(posted, true);
    m_postGuards.around(posted, false);
}

void X11KeyTap::pressAgainWhileHeld(const QList<LetGo>& letGo) {
    if (letGo.isEmpty()) return;
    // A modifier let go for the chord is down again for the focused program while the hand
    // holds it, so that Alt+C, C or Alt+Tab go on working. A keyboard's hold is on its own
    // device; a hold posted through XTEST (another program typing) cannot be told from our
    // release, so it is pressed again and its own release ends it.
    const X11HeldKeys now = X11HeldKeys::query(m_display);
    QList<unsigned> pressed;
    for (const LetGo& key : letGo) {
        if (!key.heldThroughXTest && !now.byKeyboards.contains(key.keycode)) continue;
        noteOwnPress(key.keycode);
        XTestFakeKeyEvent(m_display, key.keycode, True, CurrentTime);
        pressed.append(key.keycode);
        if (!key.heldThroughXTest) m_pressedAgain.insert(key.keycode);
    }
    if (pressed.isEmpty()) return;
    XSync(m_display, False);
    // Checked again: a hand that let go in between leaves nothing held.
    const X11HeldKeys after = X11HeldKeys::query(m_display);
    for (unsigned code : std::as_const(pressed))
        if (m_pressedAgain.contains(code) && !after.byKeyboards.contains(code)) releasePressedAgain(code);
    XSync(m_display, False);
}

void X11KeyTap::releasePressedAgain(unsigned keycode) {
    // The keyboard's release put the key up for the server; our press still counts as held on
    // XTEST's device until it is let go there too.
    if (!m_pressedAgain.remove(keycode)) return;
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    XFlush(m_display);
}

bool X11KeyTap::post(const KeyChord& chord) {
    if (!m_display || !isTrusted()) return false;
    const KeySym sym = X11Keys::keysymFor(chord.key);
    const KeyCode code = sym ? XKeysymToKeycode(m_display, sym) : 0;
    if (code == 0) return false;
    // A key we keep would catch the post in our keyboard grab.
    releaseKeyboardGrab();
    postWhole(code, chord.modifiers);
    return true;
}
