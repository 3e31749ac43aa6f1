#include "Popup/KeylessPanel.h"

#include "Popup/PopupPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QRectF primaryGeometry() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry();
    return {};
}

}  // namespace

class KeylessPanel::Window final : public QWidget {
public:
    explicit Window(KeylessPanel* owner) : m_owner(owner) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_owner->resized();
    }

private:
    KeylessPanel* m_owner;
};

KeylessPanel::KeylessPanel(QWidget* content, std::function<void()> onResize)
    : PopupPanel(std::move(onResize)), m_window(std::make_unique<Window>(this)) {
    m_window->setObjectName(QStringLiteral("QuilloryPopup"));
    m_window->setWindowTitle(QStringLiteral("Quillory"));
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    applyFocusFlags();
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    if (!content) {
        auto* label = new QLabel(QStringLiteral("Quillory"));
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        content = label;
    }
    layout->addWidget(content);
    m_grip = new QSizeGrip(m_window.get());
    m_grip->setVisible(false);
    layout->addWidget(m_grip, 0, Qt::AlignBottom | Qt::AlignRight);
    m_window->resize(280, 120);
}

KeylessPanel::~KeylessPanel() = default;

QWidget* KeylessPanel::widget() const { return m_window.get(); }

void KeylessPanel::applyFocusFlags() {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (!m_allowsKeyboardInput) flags |= Qt::WindowDoesNotAcceptFocus;
    const bool wasVisible = m_window->isVisible();
    m_window->setWindowFlags(flags);
    // Changing flags unmaps a window; a visible popup stays visible.
    if (wasVisible) m_window->show();
}

QRectF KeylessPanel::frame() const {
    return PopupPlacement::toggledYAxis(QRectF(m_window->geometry()), primaryGeometry());
}

void KeylessPanel::setFrame(const QRectF& frame) {
    const QRect target = PopupPlacement::toggledYAxis(frame, primaryGeometry()).toRect();
    m_window->setGeometry(target);
    m_window->update();
}

bool KeylessPanel::isVisible() const { return m_window->isVisible(); }

void KeylessPanel::orderFrontWithoutActivating() {
    m_window->show();
    m_window->raise();
}

void KeylessPanel::orderOut() { m_window->hide(); }

double KeylessPanel::alpha() const { return m_window->windowOpacity(); }

void KeylessPanel::setAlpha(double alpha) { m_window->setWindowOpacity(alpha); }

void KeylessPanel::setResizable(bool resizable) {
    m_resizable = resizable;
    m_grip->setVisible(resizable);
}

void KeylessPanel::setMinimumSize(const QSizeF& size) { m_window->setMinimumSize(size.toSize()); }

void KeylessPanel::setMaximumSize(const QSizeF& size) {
    const QSize s(std::min<double>(size.width(), QWIDGETSIZE_MAX), std::min<double>(size.height(), QWIDGETSIZE_MAX));
    m_window->setMaximumSize(s);
}

bool KeylessPanel::inLiveResize() const {
    return m_resizable && QGuiApplication::mouseButtons() != Qt::NoButton;
}

void KeylessPanel::setAllowsKeyboardInput(bool allows) {
    if (allows == m_allowsKeyboardInput) return;
    m_allowsKeyboardInput = allows;
    applyFocusFlags();
}

bool KeylessPanel::isKey() const { return m_window->isActiveWindow(); }

void KeylessPanel::makeKey() {
    if (!m_allowsKeyboardInput) return;
    m_window->show();
    m_window->activateWindow();
}

void KeylessPanel::resignKey() {
    if (!isKey()) return;
    // Giving the focus back is the window manager's business: stop accepting it.
    m_window->clearFocus();
    if (!m_allowsKeyboardInput) applyFocusFlags();
}

QSizeF KeylessPanel::fittingSize() const {
    if (!m_window->layout()) return {};
    return QSizeF(m_window->layout()->sizeHint());
}
