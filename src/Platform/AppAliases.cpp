#include "Platform/AppAliases.h"

#include <QHash>

namespace AppAliases {

namespace {
const QHash<QString, QStringList>& table() {
    static const QHash<QString, QStringList> aliases = {
        {QStringLiteral("com.google.Chrome"), {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome"), QStringLiteral("chromium"), QStringLiteral("org.chromium.Chromium")}},
        {QStringLiteral("com.apple.Safari"), {QStringLiteral("org.gnome.Epiphany"), QStringLiteral("epiphany")}},
        {QStringLiteral("org.mozilla.firefox"), {QStringLiteral("firefox-esr"), QStringLiteral("firefox"), QStringLiteral("org.mozilla.firefox")}},
        {QStringLiteral("com.microsoft.edgemac"), {QStringLiteral("microsoft-edge"), QStringLiteral("com.microsoft.Edge")}},
        {QStringLiteral("com.brave.Browser"), {QStringLiteral("brave-browser"), QStringLiteral("com.brave.Browser")}},
        {QStringLiteral("company.thebrowser.Browser"), {QStringLiteral("arc")}},
        {QStringLiteral("com.apple.TextEdit"), {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("org.gnome.gedit"), QStringLiteral("org.kde.kate"), QStringLiteral("mousepad")}},
        {QStringLiteral("com.apple.Notes"), {QStringLiteral("org.gnome.Notes"), QStringLiteral("com.github.johnfactotum.Notes")}},
        {QStringLiteral("com.apple.reminders"), {QStringLiteral("org.gnome.Todo")}},
        {QStringLiteral("com.apple.Terminal"), {QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.gnome.Console"), QStringLiteral("org.kde.konsole"), QStringLiteral("xterm")}},
        {QStringLiteral("md.obsidian"), {QStringLiteral("obsidian"), QStringLiteral("md.obsidian.Obsidian")}},
        {QStringLiteral("net.shinyfrog.bear"), {}},
        {QStringLiteral("com.agiletortoise.Drafts-OSX"), {}},
        {QStringLiteral("com.culturedcode.ThingsMac"), {}},
        {QStringLiteral("com.microsoft.VSCode"), {QStringLiteral("code"), QStringLiteral("com.visualstudio.code")}},
        {QStringLiteral("com.1password.1password"), {QStringLiteral("1password")}},
        {QStringLiteral("com.agilebits.onepassword7"), {QStringLiteral("1password")}},
        {QStringLiteral("com.bitwarden.desktop"), {QStringLiteral("bitwarden"), QStringLiteral("com.bitwarden.desktop")}},
        {QStringLiteral("org.keepassxc.keepassxc"), {QStringLiteral("org.keepassxc.KeePassXC")}},
    };
    return aliases;
}
}  // namespace

QStringList linuxIDs(const QString& macIdentifier) { return table().value(macIdentifier); }

QStringList candidates(const QString& bundleID) {
    QStringList ids{bundleID};
    for (const QString& id : linuxIDs(bundleID))
        if (!ids.contains(id)) ids.append(id);
    return ids;
}

}  // namespace AppAliases
