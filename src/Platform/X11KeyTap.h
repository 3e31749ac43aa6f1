#pragma once

#include "Platform/KeyTap.h"
#include "Platform/X11RecordSession.h"

#include <QObject>
#include <QSet>

#include <memory>

struct _XDisplay;
class QSocketNotifier;

// The key tap on X11. Keys are observed through the RECORD extension on a connection and a
// thread of its own (results are handed to the main thread); keys that must be swallowed
// are grabbed on the root window, and only while they are named. A grabbed key whose handler
// lets it pass is replayed to the focused window through XTEST with the grab lifted.
class X11KeyTap final : public QObject, public KeyTap {
    Q_OBJECT
public:
    explicit X11KeyTap(QObject* parent = nullptr);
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
    void deliver(RawEvent raw);
    void drainEvents();
    void grabChord(const KeyChord& chord, bool grab);
    void applyGrabs();
    bool isGrabbed(int key, Qt::KeyboardModifiers modifiers) const;
    // Presses and releases the key code with exactly the wanted modifiers held.
    void replay(unsigned keycode, Qt::KeyboardModifiers wanted, const KeyChord* liftGrab);
    Qt::KeyboardModifiers heldModifiers(unsigned exceptKeycode) const;

    _XDisplay* m_display = nullptr;   // grabs, key lookup, posting (main thread)
    X11RecordSession m_session;
    bool m_running = false;
    Handler m_handler;
    QList<KeyChord> m_wanted;
    QList<KeyChord> m_grabbed;
    QSet<unsigned> m_down;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QObject m_mainThreadInbox;  // queued deliveries die with the tap
};
