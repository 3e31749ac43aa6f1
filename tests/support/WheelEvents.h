#pragma once

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace testing_support {

// One notch of the mouse wheel towards the user (the next item of a menu) over the widget's middle.
inline bool wheelDown(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// Makes the widget's window active and gives the widget the keyboard focus, as a click would.
inline bool focus(QWidget* widget) {
    widget->window()->activateWindow();
    // The window is active once the platform has delivered its activation.
    if (!QTest::qWaitForWindowActive(widget->window())) return false;
    widget->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    return widget->hasFocus();
}

}  // namespace testing_support
