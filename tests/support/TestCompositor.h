#pragma once

#include "Platform/X11DesktopCompositor.h"
#include "support/EventLoopUtil.h"
#include "support/SessionDesktop.h"

#include <QProcess>
#include <QStandardPaths>

// A compositing manager (xcompmgr) on the test display for the life of the object: start()
// returns once it owns the screen's compositing selection, and the destructor stops it and
// waits until the selection is free again.
class TestCompositor {
public:
    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty(); }

    bool start() {
        m_process.start(QStringLiteral("xcompmgr"), {});
        if (!m_process.waitForStarted(5000)) return false;
        return testing_support::spinUntil([this] { return m_probe.isCompositing(); }, 10000);
    }

    ~TestCompositor() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        m_process.waitForFinished(5000);
        testing_support::spinUntil([this] { return !m_probe.isCompositing(); }, 10000);
    }

private:
    QProcess m_process;
    X11DesktopCompositor m_probe{SessionDesktop::connection()};
};
