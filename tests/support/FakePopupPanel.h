#pragma once

#include "Popup/PopupPanel.h"

// A popup window that only remembers what it was told (offscreen controller tests).
class FakePopupPanel final : public PopupPanel {
public:
    explicit FakePopupPanel(std::function<void()> onResize = {}) : PopupPanel(std::move(onResize)) {}
    QRectF frame() const override { return m_frame; }
    void setFrame(const QRectF& frame) override {
        const bool sizeChanged = frame.size() != m_frame.size();
        m_frame = frame;
        if (sizeChanged) resized();
    }
    bool isVisible() const override { return visible; }
    void orderFrontWithoutActivating() override {
        visible = true;
        ++orderFrontCount;
    }
    void orderOut() override { visible = false; }
    double alpha() const override { return m_alpha; }
    void setAlpha(double alpha) override { m_alpha = alpha; }
    void setResizable(bool r) override { resizable = r; }
    bool isResizable() const override { return resizable; }
    void setMinimumSize(const QSizeF& s) override { minimumSize = s; }
    void setMaximumSize(const QSizeF& s) override { maximumSize = s; }
    bool inLiveResize() const override { return liveResize; }
    void setAllowsKeyboardInput(bool a) override {
        keyboard = a;
        if (!a) key = false;
    }
    bool allowsKeyboardInput() const override { return keyboard; }
    bool isKey() const override { return key; }
    void makeKey() override { key = keyboard; }
    void resignKey() override { key = false; }
    QSizeF fittingSize() const override { return fitting; }

    bool visible = false;
    int orderFrontCount = 0;
    bool resizable = false;
    bool liveResize = false;
    bool keyboard = false;
    bool key = false;
    QSizeF minimumSize, maximumSize;
    QSizeF fitting;  // zero: the view has not laid out yet

private:
    QRectF m_frame;
    double m_alpha = 1;
};
