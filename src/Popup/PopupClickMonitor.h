#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

// Watches for clicks outside the popup while it shows: presses on the program's own windows
// (through an application event filter) and presses that go to other programs (through the
// session's watch). Reports each on a later turn of the event loop or at once, never twice for
// one click. Main thread only.
class PopupClickMonitor : public QObject {
    Q_OBJECT
public:
    // A running watch of other programs' clicks; destroying it stops it.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };
    using OtherAppWatch = std::function<std::unique_ptr<Subscription>(std::function<void()> onClick)>;

    // `ownWindow` is the popup's window: its clicks (and a file dialog's) are no outside clicks;
    // none when the popup has no Qt window. `onOutsideClick` runs for every click that counts.
    PopupClickMonitor(OtherAppWatch watchOtherAppClicks, QWidget* ownWindow, std::function<void()> onOutsideClick,
                      QObject* parent = nullptr);
    ~PopupClickMonitor() override;

    // Whether this application shows a modal window now.
    static bool applicationHasModalWindow();

    // Starts a fresh watch (each popup shown gets its own).
    void install();
    void remove();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const OtherAppWatch m_watchOtherAppClicks;
    QWidget* const m_ownWindow;
    const std::function<void()> m_onOutsideClick;
    std::unique_ptr<Subscription> m_otherAppWatch;
    quint64 m_watchNumber = 0;  // the watch whose clicks still count
    bool m_inAppWatch = false;
};
