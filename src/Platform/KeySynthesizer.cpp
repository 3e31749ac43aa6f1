#include "Platform/KeySynthesizer.h"

#include <QStringList>

bool KeySynthesizer::isTerminalClass(const QString& windowClass) {
    // WM_CLASS class names of the common X11 terminals.
    static const QStringList terminals = {
        QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"), QStringLiteral("mate-terminal"),
        QStringLiteral("tilix"), QStringLiteral("terminator"), QStringLiteral("alacritty"),
        QStringLiteral("kitty"), QStringLiteral("urxvt"), QStringLiteral("rxvt"),
        QStringLiteral("lxterminal"), QStringLiteral("qterminal"), QStringLiteral("st-256color"),
        QStringLiteral("wezterm"), QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("terminology"), QStringLiteral("sakura"), QStringLiteral("guake"),
        QStringLiteral("tilda"), QStringLiteral("x-terminal-emulator"), QStringLiteral("foot"),
        QStringLiteral("ptyxis"), QStringLiteral("com.gexperts.tilix"),
        QStringLiteral("org.gnome.console"), QStringLiteral("kgx"), QStringLiteral("ghostty"),
    };
    return terminals.contains(windowClass.trimmed(), Qt::CaseInsensitive);
}
