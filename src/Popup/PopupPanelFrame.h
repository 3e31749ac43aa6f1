#pragma once

#include "Popup/PopupPlacement.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class PopupPanel;

// Where the popup's window stands and how visible it is: anchored at the pointer or at the
// screen's corner, kept inside the visible screen, resized with its content or by hand, faded in
// and out through the clock. Main thread only.
class PopupPanelFrame {
public:
    static constexpr double minPopupWidth = 280;
    static constexpr double maxPopupWidth = 800;
    static constexpr double targetAlpha = 0.95;
    static constexpr double fadeDuration = 0.13;

    // `pointerLocation` and `screens` are y-up (see PopupPlacement), the main screen first.
    PopupPanelFrame(PopupPanel& panel, Clock& clock, std::function<QPointF()> pointerLocation,
                    std::function<QList<PopupPlacement::Screen>()> screens);
    ~PopupPanelFrame();
    PopupPanelFrame(const PopupPanelFrame&) = delete;
    PopupPanelFrame& operator=(const PopupPanelFrame&) = delete;

    // The window starts small, hidden and see-through.
    void reset();
    // Anchors the popup next to the pointer, where it is now.
    void anchorAtPointer();
    QPointF topLeft() const { return m_topLeft; }
    // The frame (y-up) for a popup of the given size, kept inside the visible screen.
    QRectF clampedFrame(const QSizeF& size, bool cornerAnchored) const;
    // The window at its place for its current size.
    void replace(bool cornerAnchored);
    // Sizes the window to its content, maps it without taking the focus and fades it in; a
    // fade-out still running is overtaken.
    void showFadingIn(bool cornerAnchored);
    // Fades the window out, then unmaps it and runs `afterOut`, unless it is shown again first.
    void fadeOut(std::function<void()> afterOut);

    // The content asks for a new size (ignored while hidden or before it laid out).
    void contentSizeChanged(const QSizeF& size, bool cornerAnchored, bool resultExpanded);
    // Hand resizing of the width, between the popup's widths at the current height.
    void setUserResizable(bool on);
    // After the window's size changed: while the user drags it, the anchor follows the window
    // and the dragged width comes back; otherwise nothing.
    std::optional<double> panelDidResize();

private:
    void fadeTo(double alpha, std::function<void()> completion);
    void holdHeightBetweenWidths();

    PopupPanel& m_panel;
    Clock& m_clock;
    const std::function<QPointF()> m_pointerLocation;
    const std::function<QList<PopupPlacement::Screen>()> m_screens;
    std::unique_ptr<ClockTimer> m_fadeTimer;
    QPointF m_topLeft;
    int m_fadeGeneration = 0;
};
