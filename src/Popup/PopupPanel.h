#pragma once

#include <QRectF>
#include <QSizeF>

#include <functional>

// The popup's window as the controller drives it. Frames are in y-up screen
// coordinates (see PopupPlacement); the Qt window translates them.
class PopupPanel {
public:
    // `onResize` runs after every change of the window's size (none: nobody listens).
    explicit PopupPanel(std::function<void()> onResize) : m_onResize(std::move(onResize)) {}
    virtual ~PopupPanel() = default;

    virtual QRectF frame() const = 0;
    // Moves and resizes the window and redraws it at once.
    virtual void setFrame(const QRectF& frame) = 0;
    virtual bool isVisible() const = 0;
    // Maps the window above others without taking the focus from the app in front.
    virtual void orderFrontWithoutActivating() = 0;
    virtual void orderOut() = 0;
    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;

    // Hand resizing of the width (an expanded result), with its limits.
    virtual void setResizable(bool resizable) = 0;
    virtual bool isResizable() const = 0;
    virtual void setMinimumSize(const QSizeF& size) = 0;
    virtual void setMaximumSize(const QSizeF& size) = 0;
    // True while the user drags the window's size.
    virtual bool inLiveResize() const = 0;

    // The window takes the keyboard only while this is on (the prompt and folder fields).
    virtual void setAllowsKeyboardInput(bool allows) = 0;
    virtual bool allowsKeyboardInput() const = 0;
    virtual bool isKey() const = 0;
    virtual void makeKey() = 0;
    virtual void resignKey() = 0;

    // The content's preferred size (zero before it laid out).
    virtual QSizeF fittingSize() const = 0;

protected:
    void resized() const {
        if (m_onResize) m_onResize();
    }

private:
    const std::function<void()> m_onResize;
};
