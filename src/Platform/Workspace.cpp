#include "Platform/Workspace.h"

#include "Platform/LinuxWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QGuiApplication>

namespace {
Workspace* g_override = nullptr;
}

Workspace& Workspace::shared() {
    if (g_override) return *g_override;
    // Created on first use, after the application object, whose X11 connection it shares.
    static LinuxWorkspace desktop([]() -> xcb_connection_t* {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 ? x11->connection() : nullptr;
    }());
    return desktop;
}

void Workspace::setShared(Workspace* workspace) { g_override = workspace; }

void Workspace::reveal(const QString& path, std::function<void(const QString& error)> done) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [this, absolute, done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         // No file manager on the bus: its folder, opened with the desktop's handler.
                         const QString error =
                             w->isError() ? open(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath())) : QString();
                         if (done) done(error);
                     });
}
