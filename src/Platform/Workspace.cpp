#include "Platform/Workspace.h"

#include <QCoreApplication>

bool Workspace::sameProcess(const RunningApp& a, const RunningApp& b) {
    if (a.pid > 0 || b.pid > 0) return a.pid == b.pid;
    return !a.windowClass.isEmpty() && a.windowClass == b.windowClass && a.bundleID == b.bundleID;
}

bool Workspace::isOwn(const RunningApp& app) {
    return (app.pid != 0 && app.pid == QCoreApplication::applicationPid()) ||
           app.bundleID == QString::fromLatin1(kOwnBundleID);
}

bool Workspace::sameWindow(const RunningApp& a, const RunningApp& b) {
    if (a.window != 0 || b.window != 0) return a.window == b.window;
    return a.pid != 0 && a.pid == b.pid;
}
