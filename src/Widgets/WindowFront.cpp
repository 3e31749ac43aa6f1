#include "Widgets/WindowFront.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void WindowFront::bringBack(QWidget& window) {
    // On a mapped, iconic window this maps it again, which the window manager takes as a restore.
    if (window.windowState() & Qt::WindowMinimized) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    // On X11 this sends the window manager a _NET_ACTIVE_WINDOW request.
    window.activateWindow();
}

bool WindowFront::isShown(const QWidget* window) { return window && window->isVisible() && !window->isMinimized(); }

void WindowFront::centreOnPrimaryScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}
