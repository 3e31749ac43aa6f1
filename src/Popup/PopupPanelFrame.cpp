#include "Popup/PopupPanelFrame.h"

#include "Base/Clock.h"
#include "Base/Required.h"
#include "Popup/PopupPanel.h"

#include <algorithm>
#include <limits>

namespace {
constexpr double kFallbackWidth = 280;
constexpr double kFallbackHeight = 120;
constexpr double kFadeStep = 1.0 / 60;
}  // namespace

PopupPanelFrame::PopupPanelFrame(PopupPanel& panel, Clock& clock, std::function<QPointF()> pointerLocation,
                                 std::function<QList<PopupPlacement::Screen>()> screens)
    : m_panel(panel),
      m_clock(clock),
      m_pointerLocation(required(std::move(pointerLocation), "pointer location")),
      m_screens(required(std::move(screens), "screen list")) {}

PopupPanelFrame::~PopupPanelFrame() = default;

void PopupPanelFrame::reset() {
    m_panel.setFrame(QRectF(0, 0, kFallbackWidth, kFallbackHeight));
    m_panel.setAlpha(0);
}

void PopupPanelFrame::anchorAtPointer() { m_topLeft = PopupPlacement::anchor(m_pointerLocation()); }

QRectF PopupPanelFrame::clampedFrame(const QSizeF& size, bool cornerAnchored) const {
    return PopupPlacement::clampedFrame(size, m_topLeft, cornerAnchored, m_panel.frame(), m_screens());
}

void PopupPanelFrame::replace(bool cornerAnchored) {
    m_panel.setFrame(clampedFrame(m_panel.frame().size(), cornerAnchored));
}

void PopupPanelFrame::showFadingIn(bool cornerAnchored) {
    QSizeF size = m_panel.fittingSize();
    if (size.width() < 50 || size.height() < 20) size = QSizeF(kFallbackWidth, kFallbackHeight);
    ++m_fadeGeneration;
    m_panel.setFrame(clampedFrame(size, cornerAnchored));
    if (!m_panel.isVisible()) m_panel.setAlpha(0);
    m_panel.orderFrontWithoutActivating();
    fadeTo(targetAlpha, nullptr);
}

void PopupPanelFrame::fadeOut(std::function<void()> afterOut) {
    const int generation = m_fadeGeneration;
    fadeTo(0, [this, generation, afterOut = std::move(afterOut)] {
        // A show after this fade began keeps the window in.
        if (m_fadeGeneration != generation) return;
        m_panel.orderOut();
        if (afterOut) afterOut();
    });
}

void PopupPanelFrame::fadeTo(double alpha, std::function<void()> completion) {
    m_fadeTimer.reset();
    const double from = m_panel.alpha();
    const QDateTime began = m_clock.now();
    auto step = [this, from, alpha, began, completion = std::move(completion)] {
        const double elapsed = began.msecsTo(m_clock.now()) / 1000.0;
        const double t = std::clamp(elapsed / fadeDuration, 0.0, 1.0);
        m_panel.setAlpha(from + (alpha - from) * t);
        if (t < 1) return;
        // Ending the fade destroys this closure: keep what is needed first.
        auto done = completion;
        m_fadeTimer.reset();
        if (done) done();
    };
    m_fadeTimer = m_clock.repeating(kFadeStep, step);
}

void PopupPanelFrame::contentSizeChanged(const QSizeF& size, bool cornerAnchored, bool resultExpanded) {
    if (!m_panel.isVisible() || size.width() <= 1 || size.height() <= 1) return;
    m_panel.setFrame(clampedFrame(size, cornerAnchored));
    if (resultExpanded) holdHeightBetweenWidths();
}

void PopupPanelFrame::setUserResizable(bool on) {
    m_panel.setResizable(on);
    if (on) {
        holdHeightBetweenWidths();
    } else {
        const double largest = std::numeric_limits<double>::max();
        m_panel.setMinimumSize(QSizeF(0, 0));
        m_panel.setMaximumSize(QSizeF(largest, largest));
    }
}

void PopupPanelFrame::holdHeightBetweenWidths() {
    const double h = m_panel.frame().height();
    m_panel.setMinimumSize(QSizeF(minPopupWidth, h));
    m_panel.setMaximumSize(QSizeF(maxPopupWidth, h));
}

std::optional<double> PopupPanelFrame::panelDidResize() {
    if (!m_panel.inLiveResize()) return std::nullopt;
    const QRectF frame = m_panel.frame();
    m_topLeft = QPointF(frame.left(), frame.top() + frame.height());
    return frame.width();
}
