#include "Platform/AppAliases.h"
#include "Platform/DesktopEntry.h"
#include "Platform/LinuxWorkspace.h"

#include "support/DesktopFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(DesktopEntry, ExecLinesBecomeArgumentListsWithoutAShell) {
    const QList<QUrl> urls{QUrl(QStringLiteral("https://example.com/a b")), QUrl::fromLocalFile(QStringLiteral("/tmp/x y.txt"))};
    const struct {
        QString exec;
        std::optional<QStringList> expected;
    } cases[] = {
        {QStringLiteral("firefox %u"), QStringList{QStringLiteral("firefox"), QStringLiteral("https://example.com/a%20b")}},
        {QStringLiteral("gedit %F"), QStringList{QStringLiteral("gedit"), QStringLiteral("/tmp/x y.txt")}},
        {QStringLiteral("\"/opt/My App/run\" --title=%c %U"),
         QStringList{QStringLiteral("/opt/My App/run"), QStringLiteral("--title=Name"), QStringLiteral("https://example.com/a%20b"),
                     QStringLiteral("/tmp/x y.txt")}},
        {QStringLiteral("sh -c \"echo \\$HOME; rm x\" %u"),
         QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo $HOME; rm x"), QStringLiteral("https://example.com/a%20b")}},
        {QStringLiteral("app 100%% %i"), QStringList{QStringLiteral("app"), QStringLiteral("100%"), QStringLiteral("--icon"), QStringLiteral("ic"),
                     QStringLiteral("https://example.com/a%20b"), QStringLiteral("/tmp/x y.txt")}},
        {QStringLiteral("plain"), QStringList{QStringLiteral("plain"), QStringLiteral("https://example.com/a%20b"), QStringLiteral("/tmp/x y.txt")}},
        {QStringLiteral("broken \"quote"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopEntry::commandLine(c.exec, urls, QStringLiteral("Name"), QStringLiteral("ic")), c.expected)
            << c.exec.toStdString();
}

TEST(DesktopEntry, WindowsAreMatchedToTheirDesktopFiles) {
    DesktopFiles files;
    files.add(QStringLiteral("system"), QStringLiteral("org.gnome.TextEditor.desktop"),
              "Name=Text Editor\nName[de]=Texteditor\nExec=gnome-text-editor %U\nStartupWMClass=gnome-text-editor\nIcon=org.gnome.TextEditor\n");
    files.add(QStringLiteral("system"), QStringLiteral("firefox-esr.desktop"), "Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n");
    files.add(QStringLiteral("system"), QStringLiteral("kde/org.kde.kate.desktop"), "Name=Kate\nExec=kate -b %U\n");
    files.add(QStringLiteral("system"), QStringLiteral("hidden-by-user.desktop"), "Name=System copy\nExec=x\n");
    files.add(QStringLiteral("home"), QStringLiteral("hidden-by-user.desktop"), "Name=User copy\nHidden=true\n");
    files.add(QStringLiteral("system"), QStringLiteral("docs.desktop"), "Type=Link\nName=Docs\nURL=https://x.org\n");

    const struct {
        QString windowClass, instance, executable;
        std::optional<QString> id;
    } cases[] = {
        {QStringLiteral("Gnome-text-editor"), QStringLiteral("gnome-text-editor"), {}, QStringLiteral("org.gnome.TextEditor")},
        {QStringLiteral("Firefox-esr"), QStringLiteral("Navigator"), {}, QStringLiteral("firefox-esr")},  // by desktop id
        {QStringLiteral("Kate"), QStringLiteral("kate"), {}, QStringLiteral("kde-org.kde.kate")},          // by Exec name
        {QStringLiteral("Unknown"), QStringLiteral("unknown"), QStringLiteral("kate"), QStringLiteral("kde-org.kde.kate")},
        {QStringLiteral("Unknown"), QStringLiteral("unknown"), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto entry = LinuxWorkspace::entryForWindow(c.windowClass, c.instance, c.executable);
        EXPECT_EQ(entry ? std::optional<QString>(entry->id) : std::nullopt, c.id) << c.windowClass.toStdString();
    }

    LinuxWorkspace workspace;  // no display: only the desktop files answer
    EXPECT_FALSE(workspace.frontmostApplication());
    EXPECT_EQ(workspace.displayName(QStringLiteral("org.gnome.TextEditor")), QStringLiteral("Text Editor"));
    EXPECT_FALSE(workspace.isInstalled(QStringLiteral("hidden-by-user")));  // the user's Hidden file wins
    EXPECT_FALSE(workspace.isInstalled(QStringLiteral("docs")));            // a link, not a program
    // A macOS identifier reaches the Linux program through the alias table.
    EXPECT_TRUE(AppAliases::linuxIDs(QStringLiteral("org.mozilla.firefox")).contains(QStringLiteral("firefox-esr")));
    EXPECT_TRUE(workspace.isInstalled(QStringLiteral("org.mozilla.firefox")));
    EXPECT_EQ(workspace.launch(QStringLiteral("not.installed")), QStringLiteral("The app isn’t installed."));
}
