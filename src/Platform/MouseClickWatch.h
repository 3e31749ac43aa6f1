#pragma once

#include <QPoint>
#include <Qt>

#include <functional>
#include <memory>

// One mouse-down anywhere on the screen, in whatever program it lands.
struct MouseClick {
    Qt::MouseButton button = Qt::LeftButton;
    QPoint rootPosition;  // screen position in device pixels, as the display server gives it
};

// Watches the mouse-downs of the whole session, other programs' included. Nothing is watched
// while no watch is held; each watch gets every mouse-down (wheel turns are no clicks) on the
// main thread that the display server reports after the watch starts, until it is destroyed: a
// press made before the start but handed on late is not among them.
class MouseClickWatch {
public:
    using Handler = std::function<void(const MouseClick&)>;
    class Watch {
    public:
        virtual ~Watch() = default;
    };
    virtual ~MouseClickWatch() = default;

    // Whether the desktop lets Quillory watch other programs' clicks at all.
    virtual bool isAvailable() const = 0;
    // Starts a watch; null when clicks cannot be watched here.
    virtual std::unique_ptr<Watch> watch(Handler handler) = 0;
};
