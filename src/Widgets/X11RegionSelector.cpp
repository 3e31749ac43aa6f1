#include "Widgets/X11RegionSelector.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// One screen's cover: the grab, dimmed, with the selection shown as it is.
class RegionOverlay final : public QWidget {
public:
    RegionOverlay(QScreen* screen, QPixmap grab) : m_grab(std::move(grab)) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint | Qt::Tool);
        setAttribute(Qt::WA_DeleteOnClose, false);
        setCursor(Qt::CrossCursor);
        setMouseTracking(true);
        setGeometry(screen->geometry());
        setWindowTitle(QStringLiteral("Quillory region capture"));
    }

    // The selection's end: a rectangle of the grab's pixels, or nothing (cancelled).
    std::function<void(std::optional<QRect>)> onEnd;

    QImage pixels(const QRect& deviceRect) const { return m_grab.toImage().copy(deviceRect); }
    // Takes the keyboard once the window is on screen (X11 refuses a grab before that).
    void takeKeyboard() {
        m_wantsKeyboard = true;
        update();
    }
    void leave() {
        m_wantsKeyboard = false;
        onEnd = nullptr;
        releaseKeyboard();
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_wantsKeyboard && !m_hasKeyboard) {
            activateWindow();
            grabKeyboard();
            m_hasKeyboard = true;
        }
        QPainter painter(this);
        painter.drawPixmap(rect(), m_grab);
        painter.fillRect(rect(), QColor(0, 0, 0, 110));
        const QRect selection = this->selection();
        if (selection.isEmpty()) return;
        const double ratio = m_grab.devicePixelRatio();
        painter.drawPixmap(selection, m_grab, toDevice(selection, ratio));
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(selection.adjusted(0, 0, -1, -1));
        const QRect pixels = toDevice(selection, ratio);
        const QString size = QStringLiteral("%1 \u00D7 %2").arg(pixels.width()).arg(pixels.height());
        const QRect label = painter.fontMetrics().boundingRect(size).adjusted(-6, -3, 6, 3);
        QRect at = label.translated(selection.left() - label.left(), selection.bottom() + 6 - label.top());
        if (at.bottom() > height()) at.moveBottom(selection.top() - 6);
        painter.fillRect(at, QColor(0, 0, 0, 180));
        painter.drawText(at, Qt::AlignCenter, size);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        m_anchor = m_current = event->position().toPoint();
        m_dragging = true;
        update();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_dragging) return;
        m_current = event->position().toPoint();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !m_dragging) return;
        m_current = event->position().toPoint();
        m_dragging = false;
        const QRect selection = this->selection();
        // A click without a drag selects nothing.
        end(selection.isEmpty() ? std::nullopt
                                : std::optional<QRect>(toDevice(selection, m_grab.devicePixelRatio())));
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) end(std::nullopt);
    }

private:
    QRect selection() const {
        // From the press to the release point, that point itself left out: a drag of 100
        // pixels selects 100.
        const QPoint topLeft(std::min(m_anchor.x(), m_current.x()), std::min(m_anchor.y(), m_current.y()));
        const QSize size(std::abs(m_current.x() - m_anchor.x()), std::abs(m_current.y() - m_anchor.y()));
        return QRect(topLeft, size).intersected(rect());
    }
    static QRect toDevice(const QRect& r, double ratio) {
        return QRect(QPoint(int(std::lround(r.left() * ratio)), int(std::lround(r.top() * ratio))),
                     QSize(int(std::lround(r.width() * ratio)), int(std::lround(r.height() * ratio))));
    }
    void end(std::optional<QRect> selection) {
        // The callback takes the overlay down, this callback included: call a copy.
        if (auto callback = onEnd) callback(selection);
    }

    QPixmap m_grab;
    QPoint m_anchor, m_current;
    bool m_dragging = false;
    bool m_wantsKeyboard = false;
    bool m_hasKeyboard = false;
};

X11RegionSelector::X11RegionSelector() = default;

X11RegionSelector::~X11RegionSelector() = default;

std::vector<QWidget*> X11RegionSelector::overlays() const {
    std::vector<QWidget*> out;
    for (const auto& o : m_overlays) out.push_back(o.get());
    return out;
}

void X11RegionSelector::select(std::function<void(Outcome)> done) {
    if (m_done) {
        // One overlay at a time: a second request ends with the first.
        m_done = [first = std::move(m_done), second = std::move(done)](Outcome o) {
            first(o);
            second(o);
        };
        return;
    }
    std::vector<std::unique_ptr<RegionOverlay>> overlays;
    for (QScreen* screen : QGuiApplication::screens()) {
        QPixmap grab = screen->grabWindow(0);
        if (grab.isNull()) {
            Outcome failed;
            failed.kind = Outcome::Kind::failed;
            failed.reason = QStringLiteral("the screen couldn\u2019t be read");
            done(failed);
            return;
        }
        overlays.push_back(std::make_unique<RegionOverlay>(screen, std::move(grab)));
    }
    if (overlays.empty()) {
        done({Outcome::Kind::failed, {}, QStringLiteral("the screen couldn\u2019t be read")});
        return;
    }
    m_done = std::move(done);
    m_overlays = std::move(overlays);
    QScreen* pointerScreen = QGuiApplication::screenAt(QCursor::pos());
    RegionOverlay* keyed = m_overlays.front().get();
    for (const auto& overlay : m_overlays) {
        RegionOverlay* o = overlay.get();
        o->onEnd = [this, o](std::optional<QRect> selection) {
            Outcome outcome;
            if (selection) {
                outcome.kind = Outcome::Kind::selected;
                outcome.image = o->pixels(*selection);
            }
            finish(std::move(outcome));
        };
        o->show();
        o->raise();
        if (o->screen() == pointerScreen) keyed = o;
    }
    keyed->takeKeyboard();
}

void X11RegionSelector::finish(Outcome outcome) {
    if (!m_done) return;
    auto done = std::move(m_done);
    m_done = nullptr;
    for (const auto& o : m_overlays) o->leave();
    // The windows go after this event has been handled, and the caller hears of it after their
    // unmapping was sent: the X server handles it before anything the caller does next.
    auto leaving = std::make_shared<std::vector<std::unique_ptr<RegionOverlay>>>(std::move(m_overlays));
    QMetaObject::invokeMethod(
        qApp, [leaving, done = std::move(done), outcome = std::move(outcome)]() mutable {
            leaving->clear();
            done(std::move(outcome));
        },
        Qt::QueuedConnection);
}
