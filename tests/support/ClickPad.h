#pragma once

#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWidget>

// Clicks made through the display server with xdotool, as a user's are.
inline bool xdotoolRuns(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A window of ours over the screen's top-left 640×480 for clicks to land on: on the bare
// desktop the window manager would take a wheel turn as a desktop switch and a right click as
// its menu, and keep them for later tests.
class ClickPad : public QWidget {
public:
    ClickPad() {
        setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
        setGeometry(0, 0, 640, 480);
        show();
    }
    bool isShown() { return QTest::qWaitForWindowExposed(this); }
};
