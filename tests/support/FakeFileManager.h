#pragma once

#include <QObject>
#include <QStringList>

// The desktop's file manager as programs find it on the session bus; records what it was asked
// to show. Tests register it under "org.freedesktop.FileManager1".
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};
