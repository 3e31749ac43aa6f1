#include "Actions/Destination.h"

#include "Platform/DesktopEntry.h"
#include "Platform/Workspace.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

// Its string would parse as the Reminders destination, which the menus offer on their own.
constexpr const char* kRemindersID = "com.apple.reminders";
constexpr const char* kWebLinkType = "x-scheme-handler/https";

}  // namespace

QList<Destination::PickerEntry> Destination::runningApps(Workspace& workspace) {
    QList<PickerEntry> entries;
    for (const RunningApp& app : workspace.runningApplications()) {
        if (!app.regular || !app.bundleID || app.bundleID->isEmpty()) continue;
        const QString& id = *app.bundleID;
        if (id == QLatin1String(Workspace::kOwnBundleID) || id == QLatin1String(kRemindersID)) continue;
        entries.append({app.name.isEmpty() ? id : app.name, QStringLiteral("app:") + id});
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const PickerEntry& a, const PickerEntry& b) { return collator.compare(a.name, b.name) < 0; });
    return entries;
}

QList<Destination::PickerEntry> Destination::installedBrowsers() {
    const QString webLinks = QString::fromLatin1(kWebLinkType);
    QList<DesktopEntry> browsers;
    for (const DesktopEntry& entry : DesktopEntry::all())
        if (entry.mimeTypes.contains(webLinks) && entry.id != QLatin1String(Workspace::kOwnBundleID))
            browsers.append(entry);
    // The user's default handler leads; the first listed default that is installed counts.
    for (const QString& id : DesktopEntry::defaultApplications(webLinks)) {
        const auto found = std::find_if(browsers.begin(), browsers.end(), [&](const DesktopEntry& e) { return e.id == id; });
        if (found == browsers.end()) continue;
        std::rotate(browsers.begin(), found, found + 1);
        break;
    }
    QList<PickerEntry> entries;
    for (const DesktopEntry& entry : browsers)
        entries.append({entry.name.isEmpty() ? entry.id : entry.name, QStringLiteral("browser:") + entry.id});
    return entries;
}

QList<Destination::PickerEntry> Destination::installedNoteApps(Workspace& workspace) {
    QList<PickerEntry> entries;
    for (NoteApp app : NoteApps::allCases()) {
        // The same test delivery makes: the app's id or one of its Linux aliases has a desktop file.
        const QString id = NoteApps::bundleID(app);
        if (!workspace.isInstalled(id)) continue;
        entries.append({workspace.displayName(id).value_or(NoteApps::displayName(app)),
                        QStringLiteral("noteapp:") + NoteApps::rawValue(app)});
    }
    return entries;
}

QCoro::Task<QStringList> Destination::installedShortcuts() { co_return QStringList(); }
