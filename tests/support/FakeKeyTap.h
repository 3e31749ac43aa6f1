#pragma once

#include "Platform/KeyTap.h"

// A key tap driven by the test: it feeds logical key events and reads back the verdicts and
// the keys the interceptor asked to swallow.
class FakeKeyTap final : public KeyTap {
public:
    bool trusted = true;
    bool startFails = false;
    bool running = false;
    Handler handler;
    QList<KeyChord> swallowed;

    bool isTrusted() const override { return trusted; }
    bool start(Handler h) override {
        if (startFails) return false;
        handler = std::move(h);
        running = true;
        return true;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    void setSwallowedKeys(const QList<KeyChord>& chords) override { swallowed = chords; }

    KeyVerdict press(int key, Qt::KeyboardModifiers modifiers = {}, QString text = {}, bool repeat = false,
                     bool own = false) {
        KeyEvent e;
        e.key = key;
        e.modifiers = modifiers;
        e.text = std::move(text);
        e.isRepeat = repeat;
        e.isOwnEvent = own;
        return handler(e);
    }
    // Types printable text, one key per character.
    void type(const QString& text) {
        for (QChar c : text) {
            const int key = c.isLetter() ? Qt::Key_A + (c.toLower().unicode() - 'a') : int(c.unicode());
            press(key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
        }
    }
    void click() {
        KeyEvent e;
        e.type = KeyEvent::Type::LeftMouseDown;
        handler(e);
    }
};
