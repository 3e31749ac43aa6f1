#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// A private set of XDG application folders (and mimeapps.list places) for one test: "home"
// is $XDG_DATA_HOME, "system" the one $XDG_DATA_DIRS entry, "config" $XDG_CONFIG_HOME.
struct DesktopFiles {
    QTemporaryDir root;
    QByteArray oldHome = qgetenv("XDG_DATA_HOME"), oldDirs = qgetenv("XDG_DATA_DIRS");
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldConfigDirs = qgetenv("XDG_CONFIG_DIRS");
    DesktopFiles() {
        qputenv("XDG_DATA_HOME", QDir(root.path()).filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_DIRS", QDir(root.path()).filePath(QStringLiteral("system")).toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(root.path()).filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", QDir(root.path()).filePath(QStringLiteral("config-system")).toUtf8());
    }
    ~DesktopFiles() {
        restore("XDG_DATA_HOME", oldHome);
        restore("XDG_DATA_DIRS", oldDirs);
        restore("XDG_CONFIG_HOME", oldConfig);
        restore("XDG_CONFIG_DIRS", oldConfigDirs);
    }
    // A desktop file below where's "applications" folder.
    void add(const QString& where, const QString& relative, const QByteArray& body) {
        write(where + QStringLiteral("/applications/") + relative,
              "[Desktop Entry]\n" + (body.contains("Type=") ? QByteArray() : QByteArray("Type=Application\n")) + body);
    }
    // Any file below the root ("config/mimeapps.list").
    void write(const QString& relative, const QByteArray& body) {
        const QString path = QDir(root.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(body);
    }

private:
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
};
