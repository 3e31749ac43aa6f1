#include "Platform/KeySynthesizer.h"

#include <QHash>

TerminalKind KeySynthesizer::terminalKind(const QString& windowClass) {
    // WM_CLASS class names of the common X11 terminals. Only the xterm family and rxvt lack a
    // keyboard copy; everything else copies and pastes with Shift added to Ctrl+C / Ctrl+V.
    static const QHash<QString, TerminalKind> terminals = [] {
        QHash<QString, TerminalKind> table;
        for (const char* name : {"xterm", "uxterm", "rxvt", "urxvt", "rxvt-unicode"})
            table.insert(QString::fromLatin1(name), TerminalKind::selectionOnly);
        for (const char* name :
             {"gnome-terminal", "gnome-terminal-server", "konsole", "xfce4-terminal", "mate-terminal", "tilix",
              "com.gexperts.tilix", "terminator", "alacritty", "kitty", "lxterminal", "qterminal", "st",
              "st-256color", "wezterm", "org.wezfurlong.wezterm", "terminology", "sakura", "guake", "tilda",
              "x-terminal-emulator", "foot", "ptyxis", "org.gnome.console", "kgx", "ghostty"})
            table.insert(QString::fromLatin1(name), TerminalKind::shiftedKeys);
        return table;
    }();
    return terminals.value(windowClass.trimmed().toLower(), TerminalKind::none);
}
