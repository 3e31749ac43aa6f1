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
    // The questions go to `probe`, the desktop's hot-key layer.
    explicit SystemShortcutConflict(GlobalHotKeys& probe) : m_probe(probe) {}

    struct SystemShortcut {
        quint32 keyCode = 0;
        quint32 carbonModifiers = 0;
        bool enabled = false;
    };
    struct Caution {
        QString message;
        bool isConflict = false;
    };

    // The offered combinations that another program holds now.
    QList<SystemShortcut> currentSystemShortcuts() const;
    bool systemOwns(const HotKeyOption& option) const;
    std::optional<Caution> caution(const HotKeyOption& option,
                                   const std::optional<QList<SystemShortcut>>& systemShortcuts = std::nullopt) const;

private:
    GlobalHotKeys& m_probe;
};
