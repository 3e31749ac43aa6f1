#include "History/HistoryPickerHintRowView.h"

#include "Widgets/WidgetStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kKeyGap = 3;
constexpr int kGap = 10;
constexpr int kNarrowGap = 6;
const QString kEllipsis = QStringLiteral("…");
}  // namespace

HistoryPickerHintRowView::HistoryPickerHintRowView(QList<HistoryPickerFooter::Hint> hints, QWidget* parent)
    : QWidget(parent), m_hints(std::move(hints)) {
    setObjectName(QStringLiteral("hints"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont HistoryPickerHintRowView::keyFont(bool condensed) const {
    QFont f = WidgetStyle::font(10, QFont::DemiBold);
    if (condensed) f.setStretch(QFont::SemiCondensed);
    return f;
}

QFont HistoryPickerHintRowView::labelFont(bool condensed) const {
    QFont f = WidgetStyle::font(10);
    if (condensed) f.setStretch(QFont::SemiCondensed);
    return f;
}

int HistoryPickerHintRowView::hintWidth(const HistoryPickerFooter::Hint& hint, bool condensed) const {
    return QFontMetrics(keyFont(condensed)).horizontalAdvance(hint.keys) + kKeyGap +
           QFontMetrics(labelFont(condensed)).horizontalAdvance(hint.label);
}

HistoryPickerHintRowView::Fit HistoryPickerHintRowView::fit(int width) const {
    const auto total = [this](bool condensed, int gap) {
        int w = 0;
        for (int i = 0; i < m_hints.size(); ++i) w += (i > 0 ? gap : 0) + hintWidth(m_hints[i], condensed);
        return w;
    };
    if (const int w = total(false, kGap); w <= width) return {false, kGap, int(m_hints.size()), w};
    if (const int w = total(true, kNarrowGap); w <= width) return {true, kNarrowGap, int(m_hints.size()), w};
    // Whole hints while they fit with the "…" after them.
    const int ellipsis = kNarrowGap + QFontMetrics(labelFont(true)).horizontalAdvance(kEllipsis);
    Fit f{true, kNarrowGap, 0, 0};
    for (int i = 0; i < m_hints.size(); ++i) {
        const int next = f.width + (i > 0 ? kNarrowGap : 0) + hintWidth(m_hints[i], true);
        if (next + ellipsis > width) break;
        f.width = next;
        f.shown = i + 1;
    }
    f.width += ellipsis;
    return f;
}

QSize HistoryPickerHintRowView::sizeHint() const {
    int w = 0;
    for (int i = 0; i < m_hints.size(); ++i) w += (i > 0 ? kGap : 0) + hintWidth(m_hints[i], false);
    return {w, QFontMetrics(keyFont(false)).height()};
}

QSize HistoryPickerHintRowView::minimumSizeHint() const { return {0, QFontMetrics(keyFont(false)).height()}; }

void HistoryPickerHintRowView::paintEvent(QPaintEvent*) {
    const Fit f = fit(width());
    QPainter p(this);
    p.setPen(WidgetStyle::secondary());
    const QFont keys = keyFont(f.condensed);
    const QFont labels = labelFont(f.condensed);
    int x = 0;
    for (int i = 0; i < f.shown; ++i) {
        if (i > 0) x += f.gap;
        const auto& hint = m_hints[i];
        p.setFont(keys);
        const int kw = QFontMetrics(keys).horizontalAdvance(hint.keys);
        p.drawText(QRect(x, 0, kw, height()), Qt::AlignLeft | Qt::AlignVCenter, hint.keys);
        x += kw + kKeyGap;
        p.setFont(labels);
        const int lw = QFontMetrics(labels).horizontalAdvance(hint.label);
        p.drawText(QRect(x, 0, lw, height()), Qt::AlignLeft | Qt::AlignVCenter, hint.label);
        x += lw;
    }
    if (f.shown < m_hints.size()) {
        p.setFont(labels);
        p.drawText(QRect(x + (f.shown > 0 ? f.gap : 0), 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, kEllipsis);
    }
}
