#include "Platform/Workspace.h"

#include "Platform/LinuxWorkspace.h"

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

bool Workspace::sameProcess(const RunningApp& a, const RunningApp& b) {
    if (a.pid > 0 || b.pid > 0) return a.pid == b.pid;
    return !a.windowClass.isEmpty() && a.windowClass == b.windowClass && a.bundleID == b.bundleID;
}
