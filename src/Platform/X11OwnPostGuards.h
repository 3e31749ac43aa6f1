#pragma once

#include "Platform/KeyLabel.h"

#include <QList>

#include <functional>
#include <utility>

// Layers that hold grabs of their own lift the grab of a combination while Quillory posts it,
// so a posted key reaches the window in front and never fires one of our own grabs. The key tap
// runs these guards on the main thread, with `before` true just before the post and false once
// the server has it; the hot-key layer adds one. One is made with the desktop's key facilities
// and handed to both.
class X11OwnPostGuards {
public:
    using Guard = std::function<void(const KeyChord& posted, bool before)>;

    // Returns an id for `remove`.
    int add(Guard guard);
    void remove(int id);
    // Runs every guard, before the post (`before` true) and after it.
    void around(const KeyChord& posted, bool before) const;

private:
    QList<std::pair<int, Guard>> m_guards;
    int m_next = 0;
};
