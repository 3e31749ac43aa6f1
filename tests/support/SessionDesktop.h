#pragma once

#include "Platform/LinuxAppleScriptRunner.h"
#include "Platform/LinuxShortcutRunner.h"
#include "Platform/LinuxWorkspace.h"
#include "Platform/X11Pasteboard.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>

// The test session's own desktop layers, for tests that drive the real X11 session: the
// workspace over the application's X11 connection, its clipboard, and this desktop's script
// and shortcut layers, and a network access of its own. Built after the application object.
struct SessionDesktop {
    static xcb_connection_t* connection() {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 ? x11->connection() : nullptr;
    }

    LinuxWorkspace workspace{connection()};
    X11Pasteboard pasteboard{QGuiApplication::clipboard()};
    LinuxAppleScriptRunner scripts;
    LinuxShortcutRunner shortcuts;
    QNetworkAccessManager network;
};
