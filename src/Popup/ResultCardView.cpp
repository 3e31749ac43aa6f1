#include "Popup/ResultCardView.h"


#include "Base/TextUtil.h"
#include "Popup/ColorSwatch.h"
#include "Popup/EngineBadge.h"
#include "Popup/LineClampLabel.h"
#include "Widgets/DividerView.h"
#include "Popup/PopupRowView.h"
#include "Widgets/WidgetStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A borderless control that is its whole rectangle.
class PlainButton final : public QWidget {
public:
    PlainButton(std::function<void()> action, QWidget* parent) : QWidget(parent), m_action(std::move(action)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_action) m_action();
    }

private:
    std::function<void()> m_action;
};

QLabel* iconLabel(const QString& symbol, int size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(SymbolIcons::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    l->setFixedSize(size, size);
    return l;
}

QLabel* selectable(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* l = WidgetStyle::label(text, font, color, parent);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) { w->hide(); w->deleteLater(); }
        else if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

}  // namespace

QString ResultCardView::doneLabel(const PopupPhase::Done& done) {
    if (done.label) return *done.label;
    if (done.deliveredTo) return QStringLiteral("Copied → ") + *done.deliveredTo;
    return done.pasted ? QStringLiteral("Pasted") : QStringLiteral("Copied");
}

double ResultCardView::expandedHeight(const QString& text, double popupWidth) {
    const double perLine = std::max((popupWidth - 24) / 7.1, 20.0);
    double lines = 0;
    for (const QString& piece : text.split(QLatin1Char('\n'), Qt::KeepEmptyParts))
        lines += std::max(std::ceil(double(TextUtil::characterCount(piece)) / perLine), 1.0);
    return std::min(lines * 16 + 12, 240.0);
}

double ResultCardView::gridHeight(int rowCount) { return std::min(20.0 * rowCount + 18, 240.0); }

void ResultCardView::toggleResultExpansion(PopupModel& model, const std::optional<QString>& gridSource) {
    const bool expanded = !model.resultExpanded();
    model.setResultExpanded(expanded);
    if (!expanded) {
        model.setPopupWidth(280);
    } else if (gridSource) {
        if (const auto rows = model.table(*gridSource).rows)
            model.setPopupWidth(std::min(std::max(TabularResult::estimatedWidth(*rows), 280.0), 800.0));
    }
    Q_EMIT model.resultExpansionToggled(expanded);
}

ResultCardView::ResultCardView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("result-card"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    rebuild();
}

void ResultCardView::sync(PopupModel::Field field) {
    if (field == PopupModel::Field::resultExpanded || field == PopupModel::Field::phase) {
        rebuild();
    } else if (field == PopupModel::Field::popupWidth && m_expandedArea && m_expandedIsText) {
        if (const auto* done = m_model.phase().as<PopupPhase::Done>(); done && done->resultText)
            m_expandedArea->setFixedHeight(qRound(expandedHeight(*done->resultText, m_model.popupWidth())));
    }
}

QWidget* ResultCardView::headerRow(const QString& label, const QString& engine, bool foldControl) {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("result-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(8);
    row->addWidget(iconLabel(QStringLiteral("checkmark.circle.fill"), 16, WidgetStyle::green(), header), 0,
                   Qt::AlignVCenter);
    auto* title = new LineClampLabel(label, WidgetStyle::font(13, QFont::Medium), WidgetStyle::primary(), 1, header);
    title->setObjectName(QStringLiteral("result-label"));
    row->addWidget(title, 1, Qt::AlignVCenter);
    row->addSpacing(12 - 8);
    m_badge = new EngineBadge(engine, header);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    if (foldControl) {
        auto* fold = new QToolButton(header);
        fold->setObjectName(QStringLiteral("fold"));
        fold->setAutoRaise(true);
        fold->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
        fold->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("chevron.up"), 9, WidgetStyle::secondary(),
                                                devicePixelRatioF())));
        fold->setIconSize(QSize(9, 9));
        fold->setToolTip(QStringLiteral("Collapse the result"));
        fold->setFocusPolicy(Qt::NoFocus);
        PopupModel* m = &m_model;
        connect(fold, &QToolButton::clicked, this, [m] { toggleResultExpansion(*m, std::nullopt); });
        row->addWidget(fold, 0, Qt::AlignVCenter);
    }
    return header;
}

QWidget* ResultCardView::swatchStrip(const QList<ColorAnalyzer::DominantColor>& colors) {
    PopupModel* m = &m_model;
    auto* strip = new PlainButton([m] { toggleResultExpansion(*m, std::nullopt); }, this);
    strip->setObjectName(QStringLiteral("swatch-strip"));
    strip->setToolTip(QStringLiteral("Show the color table"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);
    auto* dots = new QHBoxLayout();
    dots->setSpacing(3);
    for (const auto& c : colors) dots->addWidget(new ColorSwatch(c, 11, strip));
    row->addLayout(dots);
    const int n = int(colors.size());
    auto* count = WidgetStyle::label(QString::number(n) + QStringLiteral(" color") + (n == 1 ? QString() : QStringLiteral("s")),
                                    WidgetStyle::font(12), WidgetStyle::secondary(), strip);
    count->setObjectName(QStringLiteral("color-count"));
    row->addWidget(count);
    row->addStretch(1);
    row->addSpacing(6 - 6);
    row->addWidget(iconLabel(QStringLiteral("chevron.down"), 9, WidgetStyle::tertiary(), strip), 0, Qt::AlignVCenter);
    for (QWidget* w : strip->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return strip;
}

QWidget* ResultCardView::colorTable(const QList<ColorAnalyzer::DominantColor>& colors) {
    auto* table = new QWidget(this);
    table->setObjectName(QStringLiteral("color-table"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(5);
    const QFont mono = WidgetStyle::font(12, QFont::Normal, true);
    for (int r = 0; r < colors.size(); ++r) {
        const auto& c = colors[r];
        grid->addWidget(new ColorSwatch(c, 14, table), r, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto* hex = selectable(c.hex(), mono, WidgetStyle::primary(), table);
        hex->setObjectName(c.hex());
        grid->addWidget(hex, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(selectable(c.rgb(), mono, WidgetStyle::secondary(), table), r, 2, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(WidgetStyle::label(c.shareLabel(), mono, WidgetStyle::secondary(), table), r, 3,
                        Qt::AlignRight | Qt::AlignVCenter);
    }
    grid->setColumnStretch(4, 1);
    return table;
}

QWidget* ResultCardView::preview(const QString& text) {
    PopupModel* m = &m_model;
    const QString source = text;
    auto* button = new PlainButton([m, source] { toggleResultExpansion(*m, source); }, this);
    button->setObjectName(QStringLiteral("result-preview"));
    button->setToolTip(QStringLiteral("Show the full result"));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto* label = new LineClampLabel(oneLine, WidgetStyle::font(12), WidgetStyle::secondary(), 1, button);
    label->setObjectName(QStringLiteral("preview-text"));
    row->addWidget(label, 1, Qt::AlignVCenter);
    row->addWidget(iconLabel(QStringLiteral("chevron.down"), 9, WidgetStyle::tertiary(), button), 0, Qt::AlignVCenter);
    for (QWidget* w : button->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

QWidget* ResultCardView::resultGrid(const TabularResult::Rows& rows, const std::set<int>& numeric) {
    auto* table = new QWidget();
    table->setObjectName(QStringLiteral("result-grid"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    int columns = 1;
    for (const QStringList& row : rows) columns = std::max(columns, int(row.size()));
    int gridRow = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList& cells = rows[r];
        const QFont font = WidgetStyle::font(12, r == 0 ? QFont::DemiBold : QFont::Normal);
        for (int c = 0; c < cells.size(); ++c) {
            auto* cell = selectable(cells[c], font, WidgetStyle::primary(), table);
            const Qt::Alignment align = (numeric.count(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            cell->setAlignment(align);
            if (cells.size() == 1) grid->addWidget(cell, gridRow, 0, 1, columns, align);
            else grid->addWidget(cell, gridRow, c, align);
        }
        ++gridRow;
        if (r == 0 && rows.size() >= 3) grid->addWidget(new DividerView(0, table), gridRow++, 0, 1, columns);
    }
    grid->setColumnStretch(columns, 1);
    return table;
}

void ResultCardView::rebuild() {
    clearLayout(m_layout);
    m_badge = nullptr;
    m_expandedArea = nullptr;
    m_expandedIsText = false;
    PopupModel* m = &m_model;

    if (const auto* unchanged = m_model.phase().as<PopupPhase::Unchanged>()) {
        m_layout->addWidget(headerRow(QStringLiteral("No changes needed"), unchanged->engine, false));
        return;
    }
    const auto* done = m_model.phase().as<PopupPhase::Done>();
    if (!done) return;
    const bool expanded = m_model.resultExpanded();
    m_layout->addWidget(headerRow(doneLabel(*done), done->engine, done->resultText && expanded));

    if (done->resultColors && !done->resultColors->isEmpty()) {
        m_layout->addWidget(new DividerView(2, this));
        m_layout->addWidget(expanded ? colorTable(*done->resultColors) : swatchStrip(*done->resultColors));
    } else if (done->resultText) {
        m_layout->addWidget(new DividerView(2, this));
        if (!expanded) {
            m_layout->addWidget(preview(*done->resultText));
        } else {
            auto* area = new QScrollArea(this);
            area->setObjectName(QStringLiteral("result-expanded"));
            area->setFrameShape(QFrame::NoFrame);
            area->setWidgetResizable(true);
            area->viewport()->setAutoFillBackground(false);
            area->setAttribute(Qt::WA_TranslucentBackground);
            const PopupModel::Table table = m_model.table(*done->resultText);
            if (table.rows) {
                area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                area->setWidget(resultGrid(*table.rows, table.numeric));
                area->setFixedHeight(qRound(gridHeight(int(table.rows->size()))));
            } else {
                area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                const bool stats = done->chainSource == ImageSource::stats;
                auto* text = selectable(*done->resultText, WidgetStyle::font(12, QFont::Normal, stats),
                                        WidgetStyle::primary(), nullptr);
                text->setObjectName(QStringLiteral("result-text"));
                text->setWordWrap(true);
                text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                text->setContentsMargins(4, 0, 4, 0);
                area->setWidget(text);
                area->setFixedHeight(qRound(expandedHeight(*done->resultText, m_model.popupWidth())));
                m_expandedIsText = true;
            }
            area->widget()->setAutoFillBackground(false);
            m_expandedArea = area;
            m_layout->addWidget(area);
        }
    }

    auto addRow = [&](const QString& title, const QString& icon, std::function<void()> action) {
        m_layout->addWidget(new DividerView(2, this));
        PopupRowView::Spec spec;
        spec.title = title;
        spec.systemImage = icon;
        m_layout->addWidget(new PopupRowView(spec, std::move(action), {}, this));
    };
    if (done->resultURL) {
        const QUrl url = *done->resultURL;
        std::function<void(const QUrl&)> open = m_options.openURL;
        addRow(QStringLiteral("Open in Browser"), QStringLiteral("safari"), [m, url, open] {
            if (open) open(url);  // its answer is not shown: the popup closes
            Q_EMIT m->dismissRequested();
        });
    }
    if (done->chainSource && done->resultText)
        addRow(QStringLiteral("Run an action on this…"), QStringLiteral("arrow.turn.down.right"),
               [m] { Q_EMIT m->chainFromResultRequested(); });
    if (done->restoreText) {
        const QString restore = *done->restoreText;
        addRow(QStringLiteral("Restore Original Copy"), QStringLiteral("arrow.uturn.backward"),
               [m, restore] { Q_EMIT m->restoreOriginalRequested(restore); });
    }
}
