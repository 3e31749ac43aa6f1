#pragma once

#include "Platform/GlobalHotKeys.h"
#include "Platform/X11OwnPostGuards.h"

#include <QList>
#include <QObject>
#include <QHash>

#include <memory>

struct _XDisplay;
class QSocketNotifier;

// Global hot keys on X11: checked key grabs on the root window through a connection of their
// own, each also grabbed with NumLock and CapsLock on. A grab refused with BadAccess means
// another program holds the combination. Grabs are synchronous: each press is either taken
// (the keyboard thaws at once) or replayed to the focused window when it passes through.
// While Quillory posts a combination it holds, the grab is lifted.
class X11GlobalHotKeys final : public QObject, public GlobalHotKeys {
    Q_OBJECT
public:
    // Lifts its grabs around the program's own posts through `postGuards`.
    explicit X11GlobalHotKeys(X11OwnPostGuards& postGuards, QObject* parent = nullptr);
    ~X11GlobalHotKeys() override;

    GrabResult grab(const KeyChord& chord, Listener& listener) override;
    void ungrab(const KeyChord& chord) override;
    bool isTakenElsewhere(const KeyChord& chord) override;

private:
    enum class Outcome { Grabbed, Taken, Failed };
    Outcome grabOnServer(const KeyChord& chord);
    void ungrabOnServer(const KeyChord& chord);
    void processEvents();

    void liftAroundPost(const KeyChord& posted, bool before);
    // The listener of a combination held here; nullptr when it is not held.
    Listener* listenerOf(const KeyChord& chord) const;
    bool forget(const KeyChord& chord);

    _XDisplay* m_display = nullptr;
    X11OwnPostGuards& m_postGuards;
    int m_postGuard = 0;
    struct Held {
        KeyChord chord;
        Listener* listener = nullptr;
    };
    QList<Held> m_held;
    QHash<unsigned, KeyChord> m_pressed;  // key code -> the hot key it pressed
    std::unique_ptr<QSocketNotifier> m_notifier;
};
