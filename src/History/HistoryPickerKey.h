#pragma once

#include <QString>
#include <Qt>

// One key press as the picker's commands read it. `characters` are the key's own characters
// ("k", "1") also while Ctrl is held, when X11 would report a control character instead.
struct HistoryPickerKey {
    int key = 0;  // Qt::Key
    QString characters;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
};
