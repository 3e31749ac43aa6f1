#pragma once

#include "HotKeys/HotKeyOption.h"

#include <QList>
#include <QString>

#include <optional>

class GlobalHotKeys;

// Whether a hot-key choice collides with a combination another program already holds.
// The desktop cannot list other programs' shortcuts, so the offered combinations are asked
// one by one (a grab that the server refuses is held elsewhere).
class SystemShortcutConflict {
public:
    SystemShortcutConflict() = delete;

    struct SystemShortcut {
        quint32 keyCode = 0;
        quint32 carbonModifiers = 0;
        bool enabled = false;
    };
    struct Caution {
        QString message;
        bool isConflict = false;
    };

    // Where the questions go (the hot-key layer); without one nothing is known to be taken.
    static void setProbe(GlobalHotKeys* probe);

    // The offered combinations that another program holds now.
    static QList<SystemShortcut> currentSystemShortcuts();
    static bool systemOwns(const HotKeyOption& option);
    static std::optional<Caution> caution(const HotKeyOption& option,
                                          const std::optional<QList<SystemShortcut>>& systemShortcuts = std::nullopt);
};
