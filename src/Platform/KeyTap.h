#pragma once

#include "Platform/KeyLabel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One event of the user's keyboard or mouse as the key tap sees it, before or as programs get it.
struct KeyEvent {
    enum class Type { KeyDown, LeftMouseDown };
    Type type = Type::KeyDown;
    int key = 0;                      // Qt::Key of the key's unshifted symbol; 0 when unknown
    Qt::KeyboardModifiers modifiers;  // Ctrl, Alt, Super (Meta) and Shift held; locks never count
    bool isRepeat = false;            // a key-down of a key that is already down
    QString text;                     // the printable text the key types; empty when none
    bool isOwnEvent = false;          // posted by Quillory itself
};

// What the tap does with a key-down.
struct KeyVerdict {
    bool swallow = false;
    // Deliver the key with these modifiers instead of the held ones.
    std::optional<Qt::KeyboardModifiers> rewriteModifiers;

    static KeyVerdict pass() { return {}; }
    static KeyVerdict swallowed() { return {true, std::nullopt}; }
    static KeyVerdict passAs(Qt::KeyboardModifiers modifiers) { return {false, modifiers}; }
};

// The keyboard tap: sees every key press and left click of the session and lets a handler
// decide on each. Only combinations named by setSwallowedKeys can be swallowed or rewritten
// (on X11 those are grabbed, and only while they are named); every other key has already
// reached its program when the handler sees it. A key let through or rewritten reaches the
// focused program once, as a press and a release; a swallowed key's release is swallowed too.
class KeyTap {
public:
    using Handler = std::function<KeyVerdict(const KeyEvent&)>;
    virtual ~KeyTap() = default;

    // Whether the desktop lets Quillory watch and post keys.
    virtual bool isTrusted() const = 0;
    // Starts delivering events to the handler on the main thread; false when it cannot.
    virtual bool start(Handler handler) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The combinations that must reach the handler before any program (exact modifiers).
    virtual void setSwallowedKeys(const QList<KeyChord>& chords) = 0;
};
