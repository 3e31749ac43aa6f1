#include "History/HistoryTypeFilterBarView.h"

#include "History/ScrollEase.h"
#include "Base/Clock.h"

#include "Widgets/WidgetStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

const char* kValueProperty = "chipValue";
const char* kHasValueProperty = "chipHasValue";
const char* kTintProperty = "chipTint";
const char* kModeProperty = "chipIsMode";
const char* kIconProperty = "chipIcon";

std::optional<QString> valueOf(const QToolButton* b) {
    if (!b->property(kHasValueProperty).toBool()) return std::nullopt;
    return b->property(kValueProperty).toString();
}

QString rgba(QColor c, qreal alpha) {
    c.setAlphaF(alpha);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

}  // namespace

HistoryTypeFilterBarView::HistoryTypeFilterBarView(QStringList types, QList<HistoryActionPill> actionPills, Clock& clock,
                                           bool eases, QWidget* parent)
    : QWidget(parent), m_types(std::move(types)), m_pills(std::move(actionPills)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(0);
    if (!m_pills.isEmpty()) {
        auto* pills = new QHBoxLayout;
        pills->setContentsMargins(12, 0, 8, 0);
        pills->setSpacing(6);
        for (const HistoryActionPill& pill : m_pills) {
            QToolButton* b = makeChip(pill.title, pill.title, pill.icon, pill.help.value_or(QString()), pill.tint);
            m_pillButtons.append(b);
            pills->addWidget(b);
        }
        row->addLayout(pills);
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedHeight(16);
        divider->setFrameShadow(QFrame::Plain);
        QPalette line = divider->palette();
        QColor hairline = WidgetStyle::primary();
        hairline.setAlphaF(0.15);
        line.setColor(QPalette::WindowText, hairline);
        divider->setPalette(line);
        divider->setObjectName(QStringLiteral("divider"));
        row->addWidget(divider);
    }
    m_strip = new QScrollArea(this);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidgetResizable(true);
    // The strip shows the panel through it: its viewport would otherwise paint the base colour.
    m_strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_strip->viewport()->setAutoFillBackground(false);
    // The row lets the bar's background show through by painting none of its own. A see-through
    // attribute here would clear its area to transparent, which an opaque window shows as black.
    m_chipRow = new QWidget;
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(m_pills.isEmpty() ? 12 : 8, 0, 12, 0);
    m_chipLayout->setSpacing(6);
    m_strip->setWidget(m_chipRow);
    row->addWidget(m_strip, 1);
    m_scroll = std::make_unique<ScrollEase>(clock, m_strip->horizontalScrollBar(), eases ? 0.12 : 0.0);
    rebuildChips();
}

HistoryTypeFilterBarView::~HistoryTypeFilterBarView() = default;

QToolButton* HistoryTypeFilterBarView::makeChip(const QString& title, const std::optional<QString>& value,
                                            const QString& icon, const QString& help, const QColor& tint) {
    auto* b = new QToolButton(this);
    b->setText(title);
    b->setToolTip(help);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setObjectName(value ? *value : QStringLiteral("__all__"));
    b->setProperty(kHasValueProperty, value.has_value());
    b->setProperty(kValueProperty, value.value_or(QString()));
    b->setProperty(kTintProperty, tint);
    b->setProperty(kModeProperty, !icon.isEmpty());
    b->setProperty(kIconProperty, icon);
    if (!icon.isEmpty()) b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(b, &QToolButton::clicked, this, [this, b] { clicked(valueOf(b)); });
    return b;
}

void HistoryTypeFilterBarView::rebuildChips() {
    for (QToolButton* b : m_chipButtons) b->deleteLater();
    m_chipButtons.clear();
    while (m_chipLayout->count() > 0) delete m_chipLayout->takeAt(0);
    const QColor accent = WidgetStyle::accent();
    m_chipButtons.append(makeChip(QStringLiteral("All"), std::nullopt, {}, {}, accent));
    for (const QString& type : m_types) m_chipButtons.append(makeChip(type, type, {}, {}, accent));
    for (QToolButton* b : m_chipButtons) {
        b->setParent(m_chipRow);
        m_chipLayout->addWidget(b);
    }
    m_chipLayout->addStretch(1);
    restyle();
    fitHeight();
}

void HistoryTypeFilterBarView::fitHeight() {
    // One row: the tallest chip or pill and 3 px above and below, never the scroll area's own
    // default height.
    int chipHeight = 0;
    for (QToolButton* b : m_pillButtons) chipHeight = qMax(chipHeight, b->sizeHint().height());
    for (QToolButton* b : m_chipButtons) chipHeight = qMax(chipHeight, b->sizeHint().height());
    m_strip->setFixedHeight(chipHeight);
    m_chipRow->setFixedHeight(chipHeight);
    setFixedHeight(chipHeight + 6);
}

void HistoryTypeFilterBarView::restyle() {
    const auto style = [this](QToolButton* b) {
        const bool active = valueOf(b) == m_selection;
        const bool mode = b->property(kModeProperty).toBool();
        const QColor hue = b->property(kTintProperty).value<QColor>();
        const QColor primary = WidgetStyle::primary();
        QString background, border, text;
        if (mode) {
            background = active ? hue.darker(122).name() : rgba(hue, 0.14);
            border = active ? QStringLiteral("transparent") : rgba(hue, 0.40);
            text = active ? QStringLiteral("white") : primary.name();
        } else {
            background = active ? hue.name() : rgba(primary, 0.07);
            border = active ? QStringLiteral("transparent") : rgba(primary, 0.12);
            text = active ? QStringLiteral("white") : WidgetStyle::secondary().name();
        }
        b->setFont(WidgetStyle::font(11, mode ? QFont::DemiBold : QFont::Medium));
        b->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 10px;"
                                        " color: %3; padding: 2px 8px; }")
                             .arg(background, border, text));
        const QString icon = b->property(kIconProperty).toString();
        if (!icon.isEmpty()) {
            b->setIcon(QIcon(SymbolIcons::pixmap(icon, 9, active ? QColor(Qt::white) : hue, devicePixelRatioF())));
            b->setIconSize(QSize(9, 9));
        }
    };
    for (QToolButton* b : m_pillButtons) style(b);
    for (QToolButton* b : m_chipButtons) style(b);
}

void HistoryTypeFilterBarView::setSelection(const std::optional<QString>& selection) {
    if (selection == m_selection) return;
    m_selection = selection;
    restyle();
    if (!selection || m_types.contains(*selection)) centreOn(selection);
}

void HistoryTypeFilterBarView::setTypes(const QStringList& types) {
    if (types == m_types) return;
    m_types = types;
    rebuildChips();
}

QToolButton* HistoryTypeFilterBarView::chip(const QString& identity) const {
    for (QToolButton* b : m_pillButtons)
        if (b->objectName() == identity) return b;
    for (QToolButton* b : m_chipButtons)
        if (b->objectName() == identity) return b;
    return nullptr;
}

void HistoryTypeFilterBarView::centreOn(const std::optional<QString>& value) {
    QToolButton* b = chip(value ? *value : QStringLiteral("__all__"));
    if (!b) return;
    m_chipRow->adjustSize();
    const int centre = b->geometry().center().x();
    m_scroll->scrollTo(centre - m_strip->viewport()->width() / 2, isVisible());
}

void HistoryTypeFilterBarView::clicked(const std::optional<QString>& value) {
    // The active pill or chip clicked again goes back to All; All always gives All.
    const std::optional<QString> next = (value && value == m_selection) ? std::nullopt : value;
    setSelection(next);
    Q_EMIT selectionChanged(next);
}
