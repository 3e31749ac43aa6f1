#include "Popup/PopupRowView.h"

#include "Base/TextUtil.h"
#include "Widgets/WidgetStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPadV = 5;
constexpr int kPadH = 8;
constexpr int kSpacing = 8;
constexpr int kIconBox = 16;
constexpr int kIconSize = 15;
constexpr int kMinSpacer = 12;
constexpr int kBadgePadH = 5;
constexpr int kBadgePadV = 1;
constexpr int kChevronSize = 9;

const QFont& titleFont() { static const QFont f = WidgetStyle::font(13); return f; }
const QFont& subtitleFont() { static const QFont f = WidgetStyle::font(11); return f; }
const QFont& badgeFont() { static const QFont f = WidgetStyle::font(9, QFont::DemiBold); return f; }

}  // namespace

PopupRowView::PopupRowView(Spec spec, std::function<void()> action, const QString& id, QWidget* parent)
    : QWidget(parent), m_spec(std::move(spec)), m_action(std::move(action)) {
    if (!id.isEmpty()) setObjectName(id);
    // Drawing elides the title to the row's width, but measures the whole text first: a name
    // from an older file may be megabytes long.
    m_spec.title = TextUtil::elidedCharacters(m_spec.title, kLongestTitle);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(m_spec.title);
    if (m_spec.help) setToolTip(*m_spec.help);
    setCursor(Qt::ArrowCursor);
}

void PopupRowView::setSelected(bool selected) {
    if (m_spec.selected == selected) return;
    m_spec.selected = selected;
    update();
}

void PopupRowView::setTrailingBadge(std::optional<QString> badge) {
    if (m_spec.trailingBadge == badge) return;
    m_spec.trailingBadge = std::move(badge);
    update();
}

void PopupRowView::setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    update();
}

QColor PopupRowView::backgroundColor() const {
    if (m_spec.selected) {
        QColor c = WidgetStyle::accent();
        c.setAlphaF(0.22);
        return c;
    }
    if (m_hovered) {
        QColor c = WidgetStyle::primary();
        c.setAlphaF(0.08);
        return c;
    }
    return Qt::transparent;
}

QSize PopupRowView::sizeHint() const {
    const QFontMetrics tm(titleFont());
    int content = kIconBox;
    content = std::max(content, tm.height());
    if (m_spec.trailingBadge) content = std::max(content, QFontMetrics(badgeFont()).height() + 2 * kBadgePadV);
    int width = kPadH * 2 + (m_spec.indented ? kIndent : 0) + tm.horizontalAdvance(m_spec.title) + kMinSpacer;
    if (m_spec.systemImage) width += kIconBox + kSpacing;
    return {width, content + 2 * kPadV};
}

QSize PopupRowView::minimumSizeHint() const { return {0, sizeHint().height()}; }

void PopupRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (const QColor bg = backgroundColor(); bg.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(bounds, 6, 6);
        p.fillPath(path, bg);
    }

    const int midY = height() / 2;
    int left = kPadH + (m_spec.indented ? kIndent : 0);
    int right = width() - kPadH;
    const qreal dpr = devicePixelRatioF();

    if (m_spec.systemImage) {
        const QPixmap icon = SymbolIcons::pixmap(*m_spec.systemImage, kIconSize, WidgetStyle::secondary(), dpr);
        p.drawPixmap(QPointF(left + (kIconBox - kIconSize) / 2.0, midY - kIconSize / 2.0), icon);
        left += kIconBox + kSpacing;
    }

    // Trailing parts first, so the texts know their room.
    if (m_spec.chevron) {
        const QPixmap chevron = SymbolIcons::pixmap(*m_spec.chevron, kChevronSize, WidgetStyle::tertiary(), dpr);
        right -= kChevronSize;
        p.drawPixmap(QPointF(right, midY - kChevronSize / 2.0), chevron);
        right -= kSpacing;
    }
    if (m_spec.trailingBadge) {
        const QFontMetrics bm(badgeFont());
        const int w = bm.horizontalAdvance(*m_spec.trailingBadge) + 2 * kBadgePadH;
        const int h = bm.height() + 2 * kBadgePadV;
        const QRectF capsule(right - w, midY - h / 2.0, w, h);
        QColor fill = WidgetStyle::primary();
        fill.setAlphaF(0.10);
        QPainterPath path;
        path.addRoundedRect(capsule, h / 2.0, h / 2.0);
        p.fillPath(path, fill);
        p.setFont(badgeFont());
        p.setPen(WidgetStyle::secondary());
        p.drawText(capsule, Qt::AlignCenter, *m_spec.trailingBadge);
        right -= w + kSpacing;
    }
    right -= kMinSpacer - kSpacing;  // the spacer's minimum, beyond the stack spacing already taken

    // The title keeps its room; the subtitle shortens first.
    const QFontMetrics tm(titleFont());
    const int room = std::max(0, right - left);
    const QString title = tm.elidedText(m_spec.title, Qt::ElideRight, room);
    const int titleWidth = tm.horizontalAdvance(title);
    p.setFont(titleFont());
    p.setPen(WidgetStyle::primary());
    p.drawText(QRect(left, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    left += titleWidth;

    if (m_spec.subtitle && left + kSpacing < right) {
        left += kSpacing;
        const QFontMetrics sm(subtitleFont());
        const QString sub = sm.elidedText(*m_spec.subtitle, Qt::ElideRight, right - left);
        p.setFont(subtitleFont());
        p.setPen(WidgetStyle::secondary());
        // Sit on the title's baseline.
        const int baseline = (height() - tm.height()) / 2 + tm.ascent();
        p.drawText(QPoint(left, baseline), sub);
    }
}

void PopupRowView::enterEvent(QEnterEvent*) { setHovered(true); }
void PopupRowView::leaveEvent(QEvent*) { setHovered(false); }

void PopupRowView::mousePressEvent(QMouseEvent* e) {
    m_pressed = e->button() == Qt::LeftButton;
    e->accept();
}

void PopupRowView::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    e->accept();
    if (click && m_action) m_action();
}
