#pragma once

#include <QSet>

struct _XDisplay;

// Which keys each kind of keyboard holds down. The server's own key state is the last event's,
// whichever device sent it: a release posted through XTEST puts a key up there while the
// user's hand still holds it on the keyboard. The slave devices keep their own state.
struct X11HeldKeys {
    QSet<unsigned> byKeyboards;  // on any keyboard other than XTEST's (the hand's)
    QSet<unsigned> byXTest;      // on XTEST's keyboard (posted keys, ours and other programs')
    bool known = false;          // false without the input extension: nothing is told apart

    // Asks the server now.
    static X11HeldKeys query(_XDisplay* display);
};
