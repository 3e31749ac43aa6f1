#include "History/HistoryPickerRowsModel.h"

#include "Clipboard/ClipThumbnails.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/LinkPreviewService.h"
#include "History/AppIconCache.h"
#include "History/HistoryPickerModel.h"
#include "History/HistoryRowText.h"
#include "History/RelativeTime.h"
#include "History/ShortcutKeycapView.h"
#include "Widgets/WidgetStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

namespace {

constexpr int kPadX = 12;
constexpr int kGap = 8;

QColor alpha(QColor c, double a) {
    c.setAlphaF(a);
    return c;
}

// Up to `lines` lines of `text` in `rect`, the last one elided.
void drawLines(QPainter& p, const QRect& rect, const QString& text, const QFont& font, int lines) {
    const QFontMetrics fm(font);
    p.setFont(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    int y = rect.top();
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        const QString part = text.mid(line.textStart(), n == lines - 1 ? -1 : line.textLength());
        const QString shown = fm.elidedText(QString(part).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight,
                                            rect.width());
        p.drawText(QRect(rect.left(), y, rect.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += fm.height();
        if (n == lines - 1 || line.textStart() + line.textLength() >= text.size()) break;
    }
    layout.endLayout();
}

QString oneLine(QString s) { return s.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

}  // namespace

// --- Rows ---

HistoryPickerRowsModel::HistoryPickerRowsModel(HistoryPickerModel& model, QObject* parent)
    : QAbstractListModel(parent), m_model(model) {}

void HistoryPickerRowsModel::reload() {
    beginResetModel();
    m_grouped = m_model.list().isGroupMode();
    if (m_grouped) {
        m_rows = m_model.groups().rows();
        m_clips.clear();
    } else {
        m_clips = m_model.list().filtered();
        m_rows.clear();
    }
    endResetModel();
}

int HistoryPickerRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return int(m_grouped ? m_rows.size() : m_clips.size());
}

ClipGrouping::Row HistoryPickerRowsModel::row(int i) const {
    if (m_grouped) return m_rows.value(i);
    return ClipGrouping::Row::single(m_clips.value(i));
}

QString HistoryPickerRowsModel::rowId(int i) const {
    if (m_grouped) return m_rows.value(i).id();
    return QStringLiteral("clip:") + ClipGrouping::idText(m_clips.value(i).id);
}

QVariant HistoryPickerRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == RowIdRole) return rowId(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const ClipGrouping::Row r = row(index.row());
        if (r.kind == ClipGrouping::Row::Kind::header) return r.group.title;
        return HistoryRowText::preview(r.clip);
    }
    return {};
}

// --- Delegate ---

HistoryPickerRowDelegate::HistoryPickerRowDelegate(HistoryPickerModel& model, HistoryPickerRowsModel& rows,
                                                   Workspace& workspace, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_rows(rows), m_workspace(workspace) {}

QSize HistoryPickerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

QSize HistoryPickerRowDelegate::actionsFaceSize() {
    const QFontMetrics fm(WidgetStyle::font(11, QFont::Medium));
    return {8 + 11 + 4 + fm.horizontalAdvance(QStringLiteral("Actions")) + 4 + 8 + 8, fm.height() + 8};
}

QRect HistoryPickerRowDelegate::actionsFaceRect(const QRect& row) {
    const QSize s = actionsFaceSize();
    return {row.right() - kPadX - s.width() + 1, row.center().y() - s.height() / 2, s.width(), s.height()};
}

QRect HistoryPickerRowDelegate::leadingIconRect(const QRect& row, const ClipGrouping::Row& r) {
    int x = row.left() + kPadX;
    if (r.kind == ClipGrouping::Row::Kind::member) x += kIndent + kGap;
    if (r.kind == ClipGrouping::Row::Kind::header) return {x, row.center().y() - 9, kIndent, 18};
    if (r.clip.content.isImage()) return {x, row.center().y() - 15, 40, 30};
    return {x, row.center().y() - 9, 18, 18};
}

void HistoryPickerRowDelegate::paintActionsFace(QPainter& p, const QRect& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(plate, alpha(WidgetStyle::primary(), 0.08));
    p.setPen(QPen(alpha(WidgetStyle::primary(), 0.15), 1));
    p.drawPath(plate);
    const QColor ink = WidgetStyle::secondary();
    int x = rect.left() + 8;
    const int cy = rect.center().y();
    p.drawPixmap(x, cy - 5, SymbolIcons::pixmap(QStringLiteral("wand.and.stars"), 11, ink));
    x += 11 + 4;
    const QFont font = WidgetStyle::font(11, QFont::Medium);
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRect(x, rect.top(), fm.horizontalAdvance(QStringLiteral("Actions")), rect.height()), Qt::AlignVCenter,
               QStringLiteral("Actions"));
    x += fm.horizontalAdvance(QStringLiteral("Actions")) + 4;
    p.drawPixmap(x, cy - 4, SymbolIcons::pixmap(QStringLiteral("chevron.down"), 8, ink));
    p.restore();
}

void HistoryPickerRowDelegate::paintBackground(QPainter& p, const QRect& r, int index) const {
    if (index != m_model.selection()) return;
    const bool focused = m_model.listFocused();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(r).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    p.fillPath(shape, alpha(WidgetStyle::accent(), focused ? 0.30 : 0.18));
    if (focused) {
        p.setPen(QPen(alpha(WidgetStyle::accent(), 0.9), 1.5));
        p.drawPath(shape);
    }
}

void HistoryPickerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    paintBackground(p, r, index.row());
    const ClipGrouping::Row row = m_rows.row(index.row());
    if (row.kind == ClipGrouping::Row::Kind::header) paintHeader(p, r, row);
    else paintClip(p, r, row.clip, row.kind == ClipGrouping::Row::Kind::member);
    p.restore();
}

void HistoryPickerRowDelegate::paintHeader(QPainter& p, const QRect& r, const ClipGrouping::Row& row) const {
    const QRect chevron = leadingIconRect(r, row);
    const QString symbol = row.expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    p.drawPixmap(chevron.center().x() - 5, chevron.center().y() - 5, SymbolIcons::pixmap(symbol, 10, WidgetStyle::secondary()));
    const int x = chevron.right() + 1 + kGap;
    const int width = r.right() - kPadX - x;
    const QFont title = WidgetStyle::font(13, QFont::DemiBold);
    const QFontMetrics tm(title);
    const QFont small = WidgetStyle::font(10);
    const QFontMetrics sm(small);
    const int top = r.center().y() - (tm.height() + 2 + sm.height()) / 2;
    const QString count = QString::number(row.group.items.size());
    const QFont badgeFont = WidgetStyle::font(10, QFont::DemiBold);
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(count) + 10;
    const QString shownTitle = tm.elidedText(row.group.title, Qt::ElideRight, std::max(0, width - badgeWidth - 6));
    p.setFont(title);
    p.setPen(WidgetStyle::primary());
    p.drawText(QRect(x, top, tm.horizontalAdvance(shownTitle), tm.height()), Qt::AlignVCenter, shownTitle);
    const QRect badge(x + tm.horizontalAdvance(shownTitle) + 6, top + (tm.height() - sm.height() - 2) / 2, badgeWidth,
                      sm.height() + 2);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(badge), badge.height() / 2.0, badge.height() / 2.0);
    p.fillPath(capsule, alpha(WidgetStyle::primary(), 0.08));
    p.setFont(badgeFont);
    p.setPen(WidgetStyle::secondary());
    p.drawText(badge, Qt::AlignCenter, count);
    const ClipItem& first = row.group.items.first();
    const QString second = oneLine(HistoryRowText::preview(first)) + QStringLiteral("   ") +
                           RelativeTime::text(first.lastCopied, m_model.clock().now());
    p.setFont(small);
    p.drawText(QRect(x, top + tm.height() + 2, width, sm.height()), Qt::AlignVCenter,
               sm.elidedText(second, Qt::ElideRight, width));
}

QRect HistoryPickerRowDelegate::previewButtonRect(const QRect& r, const ClipItem& clip, bool indented) const {
    // Mirrors the secondary line in paintClip: source, time, then the control.
    const QRect icon =
        leadingIconRect(r, indented ? ClipGrouping::Row::member(clip, {}) : ClipGrouping::Row::single(clip));
    int x = icon.right() + 1 + kGap;
    const QFontMetrics sm(WidgetStyle::font(10));
    if (clip.sourceApp && !clip.sourceApp->isEmpty()) x += sm.horizontalAdvance(*clip.sourceApp) + 6;
    x += sm.horizontalAdvance(RelativeTime::text(clip.lastCopied, m_model.clock().now())) + 6;
    const QFontMetrics bm(WidgetStyle::font(10, QFont::DemiBold));
    const QFontMetrics tm(WidgetStyle::font(13));
    const int lines = 2;
    const int top = r.center().y() - (tm.height() * lines + 2 + sm.height()) / 2 + tm.height() * lines + 2;
    return {x, top, bm.horizontalAdvance(QStringLiteral("Preview")), sm.height()};
}

bool HistoryPickerRowDelegate::showsPreviewButton(const ClipItem& clip) const {
    return HistoryLinkPreviewsModel::linkText(clip) && !m_model.previews().byClip().contains(clip.id) &&
           !m_model.previews().loading().contains(clip.id);
}

bool HistoryPickerRowDelegate::showsPreviewLoading(const ClipItem& clip) const {
    return HistoryLinkPreviewsModel::linkText(clip) && !m_model.previews().byClip().contains(clip.id) &&
           m_model.previews().loading().contains(clip.id);
}

bool HistoryPickerRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.isValid() && index.row() < m_rows.rowCount()) {
        const ClipGrouping::Row row = m_rows.row(index.row());
        const bool member = row.kind == ClipGrouping::Row::Kind::member;
        if (row.kind != ClipGrouping::Row::Kind::header && showsPreviewButton(row.clip) &&
            previewButtonRect(option.rect, row.clip, member).adjusted(-2, -2, 2, 2).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Fetch the page title and icon for this link"), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void HistoryPickerRowDelegate::paintClip(QPainter& p, const QRect& r, const ClipItem& clip, bool indented) const {
    const ClipGrouping::Row shape = indented ? ClipGrouping::Row::member(clip, {}) : ClipGrouping::Row::single(clip);
    const QRect icon = leadingIconRect(r, shape);
    bool drewThumbnail = false;
    if (clip.content.isImage()) {
        if (const auto thumb = ClipThumbnails::thumbnail(m_model.store().baseURL(), clip, 128)) {
            QPainterPath clipShape;
            clipShape.addRoundedRect(QRectF(icon), 4, 4);
            p.save();
            p.setClipPath(clipShape);
            const QImage filled = thumb->scaled(icon.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p.drawImage(icon, filled, QRect((filled.width() - icon.width()) / 2, (filled.height() - icon.height()) / 2,
                                            icon.width(), icon.height()));
            p.restore();
            p.setPen(QPen(alpha(WidgetStyle::primary(), 0.12), 1));
            p.drawPath(clipShape);
            drewThumbnail = true;
        }
    }
    QRect iconBox = icon;
    if (!drewThumbnail) {
        iconBox = QRect(icon.left(), r.center().y() - 9, 18, 18);
        AppIconCache::icon(m_workspace, clip.sourceBundleID).paint(&p, iconBox);
    }

    // Trailing parts, from the right edge.
    int right = r.right() - kPadX;
    if (m_model.list().isStackMode()) {
        if (const auto order = m_model.stack().order(clip)) {
            const QRect badge(right - 17, r.center().y() - 9, 18, 18);
            p.setBrush(WidgetStyle::accent());
            p.setPen(Qt::NoPen);
            p.drawEllipse(badge);
            p.setFont(WidgetStyle::font(11, QFont::Bold));
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, QString::number(*order));
        }
        right -= 18 + kGap;
    } else {
        const QRect face = actionsFaceRect(r);
        paintActionsFace(p, face);
        right = face.left() - kGap;
    }
    if (clip.pinned) {
        p.drawPixmap(right - 10, r.center().y() - 5, SymbolIcons::pixmap(QStringLiteral("pin.fill"), 10, WidgetStyle::orange()));
        right -= 10 + kGap;
    }
    if (clip.shortcut) {
        ShortcutKeycapView::paint(p, QRectF(right - 16, r.center().y() - 8, 16, 16), *clip.shortcut, m_model.shortcuts().awaiting(),
                              4, WidgetStyle::accent());
        right -= 16 + kGap;
    }

    // Text column.
    const int x = iconBox.right() + 1 + kGap;
    const int width = std::max(0, right - 4 - x);
    const QFont body = WidgetStyle::font(13);
    const QFontMetrics tm(body);
    const QFont small = WidgetStyle::font(10);
    const QFontMetrics sm(small);
    const int top = r.center().y() - (tm.height() * 2 + 2 + sm.height()) / 2;
    const auto preview = m_model.previews().byClip().constFind(clip.id);
    const std::optional<QString> cardTitle =
        preview == m_model.previews().byClip().constEnd() ? std::nullopt
                                                 : (preview->title ? preview->title : preview->siteName);
    p.setPen(WidgetStyle::primary());
    if (cardTitle) {
        int tx = x;
        const HistoryPickerHost& host = m_model.host();
        if (const auto icon16 = host.favicon ? host.favicon(*preview) : std::nullopt) {
            QPainterPath round;
            const QRect fav(tx, top + tm.height() - 7, 14, 14);
            round.addRoundedRect(QRectF(fav), 3, 3);
            p.save();
            p.setClipPath(round);
            p.drawImage(fav, icon16->scaled(14, 14, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            p.restore();
            tx += 14 + 5;
        }
        const QFont medium = WidgetStyle::font(13, QFont::Medium);
        p.setFont(medium);
        p.drawText(QRect(tx, top, std::max(0, x + width - tx), tm.height() * 2), Qt::AlignVCenter,
                   QFontMetrics(medium).elidedText(*cardTitle, Qt::ElideRight, std::max(0, x + width - tx)));
    } else {
        drawLines(p, QRect(x, top, width, tm.height() * 2), HistoryRowText::preview(clip), body, 2);
    }

    int sx = x;
    const int sy = top + tm.height() * 2 + 2;
    p.setFont(small);
    p.setPen(WidgetStyle::secondary());
    if (clip.sourceApp && !clip.sourceApp->isEmpty()) {
        p.drawText(QRect(sx, sy, sm.horizontalAdvance(*clip.sourceApp), sm.height()), Qt::AlignVCenter, *clip.sourceApp);
        sx += sm.horizontalAdvance(*clip.sourceApp) + 6;
    }
    const QString age = RelativeTime::text(clip.lastCopied, m_model.clock().now());
    p.drawText(QRect(sx, sy, sm.horizontalAdvance(age), sm.height()), Qt::AlignVCenter, age);
    // While the preview loads, the view lays a live busy indicator in the button's place.
    if (showsPreviewButton(clip)) {
        p.setFont(WidgetStyle::font(10, QFont::DemiBold));
        p.setPen(WidgetStyle::accent());
        p.drawText(previewButtonRect(r, clip, indented), Qt::AlignVCenter, QStringLiteral("Preview"));
    }
}
