#include "Popup/PopupClickMonitor.h"

#include "Base/Required.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>
#include <QWindow>


PopupClickMonitor::PopupClickMonitor(OtherAppWatch watchOtherAppClicks, QWidget* ownWindow,
                                     std::function<void()> onOutsideClick, QObject* parent)
    : QObject(parent),
      m_watchOtherAppClicks(required(std::move(watchOtherAppClicks), "watch of other programs' clicks")),
      m_ownWindow(ownWindow),
      m_onOutsideClick(required(std::move(onOutsideClick), "outside-click handler")) {}

PopupClickMonitor::~PopupClickMonitor() { remove(); }

bool PopupClickMonitor::applicationHasModalWindow() {
    return qobject_cast<QApplication*>(qApp) && QApplication::activeModalWidget();
}

void PopupClickMonitor::install() {
    // A fresh watch for every popup shown: a click made before it (the one that made this very
    // copy, the third of a triple-click in a terminal) may reach us only now, and is no click
    // outside this popup. The old watch goes once the new one holds, so none is missed between.
    QPointer<PopupClickMonitor> self(this);
    const quint64 watch = ++m_watchNumber;
    std::unique_ptr<Subscription> fresh = m_watchOtherAppClicks([self, watch] {
        // Checked on a later turn of the event loop, like every outside click; a click the
        // old watch passed on just before this popup showed is dropped there.
        QMetaObject::invokeMethod(
            qApp, [self, watch] { if (self && self->m_watchNumber == watch) self->m_onOutsideClick(); },
            Qt::QueuedConnection);
    });
    m_otherAppWatch = std::move(fresh);
    if (!m_inAppWatch && qApp) {
        qApp->installEventFilter(this);
        m_inAppWatch = true;
    }
}

void PopupClickMonitor::remove() {
    m_otherAppWatch.reset();
    ++m_watchNumber;
    if (m_inAppWatch && qApp) qApp->removeEventFilter(this);
    m_inAppWatch = false;
}

bool PopupClickMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return false;
    // A press reaches the window first, then the widget under it: count the window's
    // delivery only, so one click is seen once.
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window) return false;
    QWidget* owner = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) {
            owner = top;
            break;
        }
    const bool ownPanel = owner && owner == m_ownWindow;
    const bool filePanel = qobject_cast<QFileDialog*>(owner) != nullptr;
    if (!ownPanel && !filePanel) m_onOutsideClick();
    return false;
}
