#include "Actions/Destination.h"
#include "Platform/DesktopEntry.h"
#include "Platform/LinuxWorkspace.h"

#include "support/DesktopFiles.h"
#include "support/FakeWorkspace.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const Destination::PickerEntry& e, std::ostream* os) {
    *os << '(' << e.name.toStdString() << ", " << e.tag.toStdString() << ')';
}

namespace {
using Entries = QList<Destination::PickerEntry>;
Destination::PickerEntry entry(const char* name, const char* tag) { return {QString::fromUtf8(name), QString::fromUtf8(tag)}; }
}  // namespace

TEST(DestinationCatalog, RunningAppsLeaveOutAgentsItselfAndRemindersAndSortByNameIgnoringCase) {
    FakeWorkspace workspace;
    RunningApp agent = FakeWorkspace::app(QStringLiteral("org.example.Tray"), QStringLiteral("Tray Helper"));
    agent.regular = false;
    RunningApp unnamed = FakeWorkspace::app(QStringLiteral("org.example.Unnamed"), QString());
    RunningApp noDesktopFile;
    noDesktopFile.name = QStringLiteral("stray-window");
    workspace.running = {
        FakeWorkspace::app(QStringLiteral("com.example.safari"), QStringLiteral("safari")),
        FakeWorkspace::app(QStringLiteral("ai.quillory.Quillory"), QStringLiteral("Quillory")),
        FakeWorkspace::app(QStringLiteral("org.gnome.Notes"), QStringLiteral("Notes")),
        FakeWorkspace::app(QStringLiteral("com.apple.reminders"), QStringLiteral("Reminders")),
        agent,
        noDesktopFile,
        FakeWorkspace::app(QStringLiteral("org.example.OtherNotes"), QStringLiteral("notes")),
        FakeWorkspace::app(QStringLiteral("org.gnome.Notes"), QStringLiteral("Notes")),  // a second instance
        unnamed,
    };
    EXPECT_EQ(Destination::runningApps(workspace), (Entries{
                                               entry("Notes", "app:org.gnome.Notes"),
                                               entry("notes", "app:org.example.OtherNotes"),
                                               entry("Notes", "app:org.gnome.Notes"),
                                               entry("org.example.Unnamed", "app:org.example.Unnamed"),
                                               entry("safari", "app:com.example.safari"),
                                           }));
}

TEST(DestinationCatalog, BrowsersComeDefaultFirstThenInFolderOrderWithoutQuillory) {
    DesktopFiles files;
    const QByteArray web = "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n";
    files.add(QStringLiteral("system"), QStringLiteral("firefox.desktop"), "Name=Firefox\nExec=firefox %u\n" + web);
    files.add(QStringLiteral("system"), QStringLiteral("firefox-esr.desktop"), "Name=Firefox ESR\nExec=firefox-esr %u\n" + web);
    files.add(QStringLiteral("system"), QStringLiteral("org.gnome.Epiphany.desktop"), "Name=Web\nExec=epiphany %u\n" + web);
    files.add(QStringLiteral("system"), QStringLiteral("org.gnome.TextEditor.desktop"),
              "Name=Text Editor\nExec=gnome-text-editor %U\nMimeType=text/plain;\n");
    files.add(QStringLiteral("system"), QStringLiteral("ai.quillory.Quillory.desktop"), "Name=Quillory\nExec=quillory %U\n" + web);
    files.add(QStringLiteral("system"), QStringLiteral("gone.desktop"), "Name=Gone\nExec=gone %u\n" + web);
    files.add(QStringLiteral("home"), QStringLiteral("gone.desktop"), "Name=Gone\nHidden=true\n");
    // The user's own copy hides the system one of the same id.
    files.add(QStringLiteral("home"), QStringLiteral("firefox.desktop"), "Name=My Firefox\nExec=firefox -P me %u\n" + web);

    // No default set: folder order, the user's folder first, then by file name.
    EXPECT_EQ(Destination::installedBrowsers(), (Entries{
                                                    entry("My Firefox", "browser:firefox"),
                                                    entry("Firefox ESR", "browser:firefox-esr"),
                                                    entry("Web", "browser:org.gnome.Epiphany"),
                                                }));

    // The first installed default of the most important mimeapps.list leads; the rest keep their order.
    files.write(QStringLiteral("system/applications/mimeapps.list"),
                "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n");
    files.write(QStringLiteral("config/mimeapps.list"),
                "[Added Associations]\nx-scheme-handler/https=firefox-esr.desktop;\n"
                "[Default Applications]\ntext/html=firefox-esr.desktop\n"
                "x-scheme-handler/https=not-installed.desktop;org.gnome.Epiphany.desktop;\n");
    EXPECT_EQ(Destination::installedBrowsers(), (Entries{
                                                    entry("Web", "browser:org.gnome.Epiphany"),
                                                    entry("My Firefox", "browser:firefox"),
                                                    entry("Firefox ESR", "browser:firefox-esr"),
                                                }));
    EXPECT_EQ(DesktopEntry::defaultApplications(QStringLiteral("x-scheme-handler/https")),
              (QStringList{QStringLiteral("not-installed"), QStringLiteral("org.gnome.Epiphany"), QStringLiteral("firefox-esr")}));
}

TEST(DestinationCatalog, NoteAppsAreTheInstalledOnesInTheirFixedOrderUnderTheirDesktopNames) {
    DesktopFiles files;
    // Things under its own id, Obsidian under its Linux alias; Bear and Drafts are not installed.
    files.add(QStringLiteral("system"), QStringLiteral("com.culturedcode.ThingsMac.desktop"), "Name=Things 3\nExec=things\n");
    files.add(QStringLiteral("home"), QStringLiteral("md.obsidian.Obsidian.desktop"), "Name=Obsidian Vault\nExec=obsidian %u\n");
    LinuxWorkspace desktop;  // reads the desktop files above
    EXPECT_EQ(Destination::installedNoteApps(desktop), (Entries{
                                                    entry("Obsidian Vault", "noteapp:obsidian"),
                                                    entry("Things 3", "noteapp:things"),
                                                }));

    FakeWorkspace nothingInstalled;
    EXPECT_TRUE(Destination::installedNoteApps(nothingInstalled).isEmpty());
}

TEST(DestinationCatalog, ThisDesktopHasNoShortcuts) {
    EXPECT_TRUE(testing_support::waitFor(Destination::installedShortcuts()).isEmpty());
}
