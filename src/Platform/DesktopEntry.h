#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// One installed program as its .desktop file describes it (XDG application folders).
struct DesktopEntry {
    QString id;    // the file's path below "applications/", "/" as "-", without ".desktop"
    QString path;
    QString name;  // Name=, localized when the file has the user's language
    QString icon;
    QString exec;
    QString startupWMClass;
    QStringList mimeTypes;  // MimeType=, in the file's order
    bool noDisplay = false;

    // Reads the [Desktop Entry] group; nothing for a file that is no application or is hidden.
    static std::optional<DesktopEntry> parse(const QString& path, const QString& id);
    // Every application in the XDG folders, folder by folder (most important first) and by
    // path within a folder; a user's file hides a system file of the same id.
    static QList<DesktopEntry> all();
    static std::optional<DesktopEntry> find(const QString& id);
    // The folders searched, most important first ($XDG_DATA_HOME, then $XDG_DATA_DIRS).
    static QStringList applicationFolders();
    // The desktop ids that mimeapps.list names as default handlers of a MIME type, most
    // important file first ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then the application folders).
    static QStringList defaultApplications(const QString& mimeType);

    // The program and its arguments from an Exec line, with the urls put in for the field
    // codes; nothing when the line is malformed. Never passed to a shell.
    static std::optional<QStringList> commandLine(const QString& exec, const QList<QUrl>& urls = {},
                                                  const QString& name = {}, const QString& icon = {});
};
