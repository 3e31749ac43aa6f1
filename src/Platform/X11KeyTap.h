#pragma once

#include "Base/Clock.h"
#include "Platform/KeyTap.h"
#include "Platform/X11OwnPostGuards.h"
#include "Platform/X11RecordSession.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

struct _XDisplay;
union _XEvent;
class QSocketNotifier;

// The key tap on X11. Keys are observed through the RECORD extension on a connection and a
// thread of its own (results are handed to the main thread). Keys that must be swallowed are
// grabbed on the root window with a synchronous passive grab, and only while they are named:
// the keyboard waits while the handler decides, then the press is either given back to the
// server, which delivers it to the focused window as if nothing had held it, or kept. A kept
// press keeps the keyboard until its key is let go, so its release is kept too; a rewritten
// key is posted whole after that release.
class X11KeyTap final : public QObject, public KeyTap {
    Q_OBJECT
public:
    // Our own posted presses are told apart by their return within a window on `clock`; the
    // layers holding grabs of their own step aside through `postGuards` around each post.
    X11KeyTap(Clock& clock, const X11OwnPostGuards& postGuards, QObject* parent = nullptr);
    ~X11KeyTap() override;

    bool isTrusted() const override;
    bool start(Handler handler) override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    void setSwallowedKeys(const QList<KeyChord>& chords) override;

    // Posts a combination on the tap's own connection with any grab of it lifted, marked as
    // Quillory's own; false without a display or XTEST.
    bool post(const KeyChord& chord);

private:
    struct RawEvent {
        int type;
        unsigned detail;
    };
    // A grabbed key whose press was kept: nothing more, or the chord to post once it is up.
    struct KeptKey {
        std::optional<Qt::KeyboardModifiers> rewrite;
        bool grabHolds = true;  // our keyboard grab still waits for its release
        bool released = false;  // the observer saw its release
    };
    void deliver(RawEvent raw);
    void drainEvents();
    void grabbedPress(const _XEvent& event);
    void grabbedRelease(const _XEvent& event);
    void giveBackWhileKeeping(unsigned long time);
    void keptKeyReleased(unsigned keycode);
    void releaseKeyboardGrab();
    KeyEvent keyEventFor(unsigned keycode, Qt::KeyboardModifiers modifiers, bool repeat) const;
    void grabChord(const KeyChord& chord, bool grab);
    void applyGrabs();
    bool isGrabbed(int key, Qt::KeyboardModifiers modifiers) const;
    // Presses and releases the key code with exactly the wanted modifiers held: modifiers held
    // but not wanted are let go first (and pressed again after, while the hand holds them), and
    // a key that is still down is let go before its press.
    void postWhole(unsigned keycode, Qt::KeyboardModifiers wanted);
    struct LetGo {
        unsigned keycode;
        bool heldThroughXTest;
    };
    void pressAgainWhileHeld(const QList<LetGo>& letGo);
    void releasePressedAgain(unsigned keycode);
    Qt::KeyboardModifiers heldModifiers(unsigned exceptKeycode) const;

    struct OwnPress {
        unsigned keycode;
        Qt::KeyboardModifiers modifiers;  // of the chord posted (none for a modifier key)
        QDateTime deadline;
    };
    void noteOwnPress(unsigned keycode, Qt::KeyboardModifiers modifiers = {});
    // True (once) when a key-down of this code (with these modifiers, when named) was posted
    // by us within the window.
    bool consumeOwnPress(unsigned keycode, std::optional<Qt::KeyboardModifiers> modifiers = std::nullopt);

    Clock& m_clock;
    const X11OwnPostGuards& m_postGuards;
    QList<OwnPress> m_ownPresses;
    _XDisplay* m_display = nullptr;   // grabs, key lookup, posting (main thread)
    X11RecordSession m_session;
    bool m_running = false;
    Handler m_handler;
    QList<KeyChord> m_wanted;
    QList<KeyChord> m_grabbed;
    QSet<unsigned> m_down;                // observed down
    QSet<unsigned> m_replayed;            // grabbed presses given back to the server, still down
    QHash<unsigned, KeptKey> m_kept;      // grabbed presses kept, still down
    QSet<unsigned> m_pressedAgain;        // modifiers we pressed again for a keyboard's hold
    std::unique_ptr<QSocketNotifier> m_notifier;
    QObject m_mainThreadInbox;  // queued deliveries die with the tap
};
