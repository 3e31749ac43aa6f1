#pragma once

#include "Popup/PopupPanel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QSizeGrip;

// The popup's Qt window: a frameless tool window that stays on top and never takes the
// focus, unless the keyboard is allowed for a text field.
class KeylessPanel final : public PopupPanel {
public:
    // `content` is shown inside the window (the panel takes ownership); none gives a placeholder.
    explicit KeylessPanel(QWidget* content = nullptr, std::function<void()> onResize = {});
    ~KeylessPanel() override;

    QRectF frame() const override;
    void setFrame(const QRectF& frame) override;
    bool isVisible() const override;
    void orderFrontWithoutActivating() override;
    void orderOut() override;
    double alpha() const override;
    void setAlpha(double alpha) override;
    void setResizable(bool resizable) override;
    bool isResizable() const override { return m_resizable; }
    void setMinimumSize(const QSizeF& size) override;
    void setMaximumSize(const QSizeF& size) override;
    bool inLiveResize() const override;
    void setAllowsKeyboardInput(bool allows) override;
    bool allowsKeyboardInput() const override { return m_allowsKeyboardInput; }
    bool isKey() const override;
    void makeKey() override;
    void resignKey() override;
    QSizeF fittingSize() const override;

    // The window itself (tests, and the click monitor telling the popup's own clicks apart).
    QWidget* widget() const;

private:
    class Window;
    void applyFocusFlags();

    std::unique_ptr<Window> m_window;
    QSizeGrip* m_grip = nullptr;
    bool m_resizable = false;
    bool m_allowsKeyboardInput = false;
};
