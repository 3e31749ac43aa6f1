#include "History/HistoryPickerView.h"

#include "Actions/CustomActionBounds.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "History/HistoryPickerFaces.h"
#include "History/HistoryPickerFooter.h"
#include "History/HistoryPickerHintRowView.h"
#include "History/HistoryPickerModel.h"
#include "History/HistoryPickerRowsModel.h"
#include "History/HistoryTypeFilter.h"
#include "History/HistoryTypeFilterBarView.h"
#include "History/HistoryRowText.h"
#include "History/ScrollEase.h"
#include "Platform/KeyLabel.h"
#include "Base/TextUtil.h"
#include "Widgets/DividerView.h"
#include "Widgets/WidgetStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor alpha(QColor c, double a) {
    c.setAlphaF(a);
    return c;
}

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolIcons::pixmap(symbol, size, color));
    label->setFixedSize(size, size);
    return label;
}

// A stacked clip's chip text: the preview on one line, cut to 24 characters.
QString chipText(const ClipItem& clip) {
    const QString line = HistoryRowText::preview(clip).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (TextUtil::characterCount(line) <= 24) return line;
    return TextUtil::prefixCharacters(line, 24) + QStringLiteral("…");
}

// One line of text that ends in "…" when it is wider than its room.
class ElidedLabel final : public QWidget {
public:
    ElidedLabel(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    const QString& text() const { return m_text; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

}  // namespace

HistoryPickerView::HistoryPickerView(HistoryPickerModel& model, Workspace& workspace, HistoryPickerFaces& faces,
                                     QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("historyPicker"));
    setFixedSize(600, 440);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, WidgetStyle::material());
    setPalette(pal);
    setMouseTracking(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("search"));
    m_field->setFrame(false);
    m_field->setFont(WidgetStyle::font(14));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 10px 12px; }"));
    m_field->setPlaceholderText(m_model.fieldPlaceholder());
    column->addWidget(m_field);

    m_listFocus = new QWidget(this);
    m_listFocus->setObjectName(QStringLiteral("listFocus"));
    m_listFocus->setFixedSize(1, 1);
    m_listFocus->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_listFocus);
    column->addWidget(new DividerView(0, this));

    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("pausedBanner"));
    m_banner->setAutoFillBackground(true);
    QPalette bannerPal = m_banner->palette();
    QColor orange = WidgetStyle::orange();
    QColor tint = WidgetStyle::material();
    tint = QColor::fromRgbF(tint.redF() * 0.9 + orange.redF() * 0.1, tint.greenF() * 0.9 + orange.greenF() * 0.1,
                            tint.blueF() * 0.9 + orange.blueF() * 0.1);
    bannerPal.setColor(QPalette::Window, tint);
    m_banner->setPalette(bannerPal);
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 5, 12, 5);
    bannerRow->setSpacing(6);
    bannerRow->addWidget(symbolLabel(QStringLiteral("pause.circle.fill"), 14, WidgetStyle::orange(), m_banner));
    m_bannerText = WidgetStyle::label(QString(), WidgetStyle::font(11), WidgetStyle::secondary(), m_banner);
    bannerRow->addWidget(m_bannerText, 1);
    auto* resume = new QPushButton(QStringLiteral("Resume"), m_banner);
    resume->setObjectName(QStringLiteral("resume"));
    resume->setFont(WidgetStyle::font(11));
    resume->setFocusPolicy(Qt::NoFocus);
    connect(resume, &QPushButton::clicked, this, [this] { m_model.store().resume(); });
    bannerRow->addWidget(resume);
    m_banner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(m_banner);
    m_bannerDivider = new DividerView(0, this);
    column->addWidget(m_bannerDivider);

    QStringList modes;
    for (const auto& pill : HistoryPickerListModel::modePills()) modes << pill.title;
    m_filterBar =
        new HistoryTypeFilterBarView(m_model.list().availableTypes(), HistoryPickerListModel::modePills(), m_model.clock(), true, this);
    connect(m_filterBar, &HistoryTypeFilterBarView::selectionChanged, this,
            [this](const std::optional<QString>& s) { m_model.setTypeFilter(s); });
    m_filterBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(m_filterBar);
    m_filterDivider = new DividerView(0, this);
    column->addWidget(m_filterDivider);

    m_main = new QStackedWidget(this);
    m_list = new QListView(m_main);
    m_list->setObjectName(QStringLiteral("rows"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_rows = new HistoryPickerRowsModel(m_model, this);
    m_delegate = new HistoryPickerRowDelegate(m_model, *m_rows, workspace, this);
    m_list->setModel(m_rows);
    m_scroll = std::make_unique<ScrollEase>(m_model.clock(), m_list->verticalScrollBar(), 0.1);
    m_list->setItemDelegate(m_delegate);
    m_list->viewport()->installEventFilter(this);
    m_main->addWidget(m_list);

    m_chooser = new QListWidget(m_main);
    m_chooser->setObjectName(QStringLiteral("chooser"));
    m_chooser->setFrameShape(QFrame::NoFrame);
    m_chooser->setFocusPolicy(Qt::NoFocus);
    // The highlight is the selection, set only from the model (clicks never reach the list itself).
    m_chooser->setSelectionMode(QAbstractItemView::SingleSelection);
    m_chooser->setFont(WidgetStyle::font(13));
    m_chooser->setIconSize(QSize(16, 16));
    m_chooser->setStyleSheet(QStringLiteral("QListWidget { background: transparent; } QListWidget::item { padding: 7px 12px; "
                                            "border-radius: 6px; color: %1; } QListWidget::item:selected { background: %2; }")
                                 .arg(WidgetStyle::primary().name(), rgba(alpha(WidgetStyle::accent(), 0.22))));
    m_chooser->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_chooser->viewport()->installEventFilter(this);
    m_chooserScroll = std::make_unique<ScrollEase>(m_model.clock(), m_chooser->verticalScrollBar(), 0.1);
    m_main->addWidget(m_chooser);

    m_empty = new QWidget(m_main);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(6);
    emptyColumn->addStretch();
    auto* emptyIcon = symbolLabel(QStringLiteral("clipboard"), 28, WidgetStyle::tertiary(), m_empty);
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    m_emptyText = WidgetStyle::label(QString(), WidgetStyle::font(13), WidgetStyle::secondary(), m_empty);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    emptyColumn->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    m_main->addWidget(m_empty);
    column->addWidget(m_main, 1);

    m_trayDivider = new DividerView(0, this);
    column->addWidget(m_trayDivider);
    m_tray = new QWidget(this);
    m_tray->setObjectName(QStringLiteral("stackTray"));
    m_trayLayout = new QHBoxLayout(m_tray);
    m_trayLayout->setContentsMargins(12, 7, 12, 7);
    m_trayLayout->setSpacing(8);
    m_tray->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(m_tray);

    column->addWidget(new DividerView(0, this));
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footerLayout = new QHBoxLayout(m_footer);
    m_footerLayout->setContentsMargins(12, 6, 12, 6);
    m_footerLayout->setSpacing(10);
    m_footer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(m_footer);

    for (QWidget* w : {static_cast<QWidget*>(m_field), m_listFocus}) w->installEventFilter(this);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& t) { m_model.setSearch(t); });
    connect(&m_model, &HistoryPickerModel::rowsChanged, this, &HistoryPickerView::refreshRows);
    connect(&m_model, &HistoryPickerModel::selectionChanged, this, &HistoryPickerView::refreshSelection);
    connect(&m_model, &HistoryPickerModel::stateChanged, this, &HistoryPickerView::refreshState);
    connect(&m_model, &HistoryPickerModel::focusChanged, this, &HistoryPickerView::refreshFocus);
    connect(&m_model, &HistoryPickerModel::searchChanged, this, [this] {
        if (m_field->text() != m_model.list().search()) m_field->setText(m_model.list().search());
    });
    for (int i = 0; i < 2; ++i) {
        auto* button = new QToolButton(m_list->viewport());
        button->setObjectName(i == 0 ? QStringLiteral("selectedRowActions") : QStringLiteral("hoveredRowActions"));
        const QSize face = HistoryPickerRowDelegate::actionsFaceSize();
        button->setIcon(faces.actionsFace(devicePixelRatioF()));
        button->setIconSize(face);
        button->setFixedSize(face);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; } "
                                             "QToolButton::menu-indicator { image: none; width: 0; }"));
        button->setPopupMode(QToolButton::InstantPopup);
        button->setFocusPolicy(Qt::NoFocus);
        auto* menu = new QMenu(button);
        button->setMenu(menu);
        connect(menu, &QMenu::aboutToShow, this, [this, button, menu] {
            const int row = button->property("row").toInt();
            if (row < 0 || row >= m_rows->rowCount()) return;
            fillActionsMenu(*menu, m_rows->row(row).clip);
        });
        button->hide();
        m_menus[i] = button;
    }
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        placeMenus();
        prefillVisibleRows();
    });
    refreshRows();
    refreshState();
    refreshFocus();
}

HistoryPickerView::~HistoryPickerView() = default;

QString HistoryPickerView::keyCharacters(int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    if (!modifiers.testFlag(Qt::ControlModifier)) return text;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(char16_t('a' + (key - Qt::Key_A))));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(char16_t('0' + (key - Qt::Key_0))));
    return text;
}

bool HistoryPickerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::Resize) {
            centreSelection(false);
            prefillVisibleRows();
        }
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) placeMenus();
        if (event->type() == QEvent::MouseButtonPress) {
            listClicked(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            const QModelIndex index = m_list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (index.isValid()) {
                const auto row = m_rows->row(index.row());
                if (row.kind != ClipGrouping::Row::Kind::header) m_model.setHoveredItem(row.clip.id);
            }
        } else if (event->type() == QEvent::Leave) {
            m_model.setHoveredItem(std::nullopt);
        }
        return false;
    }
    if (watched == m_chooser->viewport()) {
        if (event->type() == QEvent::MouseButtonPress && m_model.chooser().choices()) {
            const QModelIndex index = m_chooser->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (index.isValid() && index.row() < m_model.chooser().choices()->size())
                m_model.runChosenAction((*m_model.chooser().choices())[index.row()]);
            return true;
        }
        return false;
    }
    if (watched != m_field && watched != m_listFocus) return false;
    if (event->type() == QEvent::FocusIn) {
        m_model.setFocus(watched == m_field ? HistoryPickerModel::Focus::search : HistoryPickerModel::Focus::list);
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // No application shortcut may take a key before the model has seen it.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers().testFlag(Qt::ControlModifier)) key->accept();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return m_model.toggleShortcutMode();
    const HistoryPickerKey press{key->key(), keyCharacters(key->key(), key->text(), key->modifiers()), key->modifiers(),
                                 key->isAutoRepeat()};
    return m_model.handleKey(press);
}

void HistoryPickerView::enterEvent(QEnterEvent* event) {
    m_model.setHovering(true);
    QWidget::enterEvent(event);
}

void HistoryPickerView::leaveEvent(QEvent* event) {
    m_model.setHovering(false);
    QWidget::leaveEvent(event);
}

void HistoryPickerView::listClicked(const QPoint& pos) {
    const QModelIndex index = m_list->indexAt(pos);
    if (!index.isValid()) return;
    const int i = index.row();
    const auto row = m_rows->row(i);
    m_model.setSelection(i);
    if (row.kind == ClipGrouping::Row::Kind::header) {
        if (row.expanded) m_model.collapseGroup(row.group.key);
        else m_model.expandGroup(row.group.key);
        return;
    }
    const QRect rect = m_list->visualRect(index);
    if (m_delegate->showsPreviewButton(row.clip) &&
        m_delegate->previewButtonRect(rect, row.clip, row.kind == ClipGrouping::Row::Kind::member).adjusted(-2, -2, 2, 2).contains(pos)) {
        m_model.previews().fetch(row.clip);
        return;
    }
    if (m_model.list().isStackMode()) {
        m_model.toggleInStack(row.clip);
    } else if (m_model.host().onPaste) {
        m_model.host().onPaste(row.clip, false);
    }
}

void HistoryPickerView::refreshRows() {
    m_rows->reload();
    refreshSelection();
    refreshState();
    prefillVisibleRows();
}

void HistoryPickerView::prefillVisibleRows() {
    // Only rows in view read the preview cache, each clip once per opening: a history of
    // thousands of links costs no disk reads for the rows nobody scrolls to.
    const int count = m_rows->rowCount();
    if (count == 0) return;
    const QModelIndex top = m_list->indexAt(QPoint(1, 1));
    QList<ClipItem> rows;
    for (int i = top.isValid() ? top.row() : 0; i < count; ++i) {
        if (m_list->visualRect(m_rows->index(i)).top() > m_list->viewport()->height()) break;
        const auto row = m_rows->row(i);
        if (row.kind == ClipGrouping::Row::Kind::header || m_prefilled.contains(row.clip.id)) continue;
        m_prefilled.insert(row.clip.id);
        rows.append(row.clip);
    }
    if (!rows.isEmpty()) m_model.previews().prefill(rows);
}

void HistoryPickerView::refreshSelection() {
    centreSelection(isVisible());
    m_list->viewport()->update();
    placeMenus();
}

void HistoryPickerView::centreSelection(bool animated) {
    const int s = m_model.selection();
    if (s < 0 || s >= m_rows->rowCount()) return;
    const QRect r = m_list->visualRect(m_rows->index(s));
    if (!r.isValid()) return;
    // Computed here rather than by QListView::scrollTo, which moves off the top when the viewport
    // is still smaller than a row (before the first layout).
    const int centre = r.center().y() + m_list->verticalScrollBar()->value();
    m_scroll->scrollTo(centre - m_list->viewport()->height() / 2, animated);
}

void HistoryPickerView::placeMenus() {
    int hovered = -1;
    if (const auto id = m_model.hoveredItem()) {
        // Only rows in view can be under the pointer.
        const QModelIndex top = m_list->indexAt(QPoint(1, 1));
        for (int i = top.isValid() ? top.row() : 0; i < m_rows->rowCount(); ++i) {
            const QRect r = m_list->visualRect(m_rows->index(i));
            if (r.top() > m_list->viewport()->height()) break;
            const auto row = m_rows->row(i);
            if (row.kind != ClipGrouping::Row::Kind::header && row.clip.id == *id) {
                hovered = i;
                break;
            }
        }
    }
    const int rows[2] = {m_model.selection(), hovered};
    for (int which = 0; which < 2; ++which) {
        QToolButton* button = m_menus[which];
        const int i = rows[which];
        const bool usable = !m_model.list().isStackMode() && m_main->currentWidget() == m_list && i >= 0 &&
                            i < m_rows->rowCount() && m_rows->row(i).kind != ClipGrouping::Row::Kind::header &&
                            !(which == 1 && i == rows[0]);
        const QRect r = usable ? m_list->visualRect(m_rows->index(i)) : QRect();
        if (!usable || !r.intersects(m_list->viewport()->rect())) {
            button->hide();
            button->setProperty("row", -1);
            button->setProperty("rowId", QString());
            continue;
        }
        const bool image = m_rows->row(i).clip.content.isImage();
        button->setToolTip(image ? QStringLiteral("Run an action on this image") : QStringLiteral("Run an action on this clip"));
        button->setProperty("row", i);
        button->setProperty("rowId", m_rows->rowId(i));
        button->move(HistoryPickerRowDelegate::actionsFaceRect(r).topLeft());
        button->show();
        button->raise();
    }
    placeBusyIndicators();
}

void HistoryPickerView::placeBusyIndicators() {
    int used = 0;
    if (m_main->currentWidget() == m_list && !m_model.previews().loading().isEmpty()) {
        const QModelIndex top = m_list->indexAt(QPoint(1, 1));
        for (int i = top.isValid() ? top.row() : 0; i < m_rows->rowCount(); ++i) {
            const QRect r = m_list->visualRect(m_rows->index(i));
            if (r.top() > m_list->viewport()->height()) break;
            const auto row = m_rows->row(i);
            if (row.kind == ClipGrouping::Row::Kind::header || !m_delegate->showsPreviewLoading(row.clip)) continue;
            if (used == m_busy.size()) {
                // A mini indicator with no end: the fetch reports no progress.
                auto* bar = new QProgressBar(m_list->viewport());
                bar->setObjectName(QStringLiteral("previewLoading"));
                bar->setRange(0, 0);
                bar->setTextVisible(false);
                bar->setFixedSize(28, 6);
                bar->setFocusPolicy(Qt::NoFocus);
                m_busy.append(bar);
            }
            QProgressBar* bar = m_busy[used++];
            const QRect place = m_delegate->previewButtonRect(r, row.clip, row.kind == ClipGrouping::Row::Kind::member);
            bar->move(place.left(), place.center().y() - bar->height() / 2);
            bar->show();
            bar->raise();
        }
    }
    for (int i = used; i < m_busy.size(); ++i) m_busy[i]->hide();
}

void HistoryPickerView::fillActionsMenu(QMenu& menu, const ClipItem& clip) {
    menu.clear();
    const auto symbolAction = [&](QMenu& into, const QString& title, const QString& symbol) {
        QAction* a = into.addAction(QIcon(SymbolIcons::pixmap(symbol, 14, WidgetStyle::primary())),
                                    CustomActionBounds::shownName(title));
        a->setProperty("symbol", symbol);
        return a;
    };
    const auto nothing = [&] { menu.addAction(QStringLiteral("No actions available"))->setEnabled(false); };
    if (clip.content.isImage()) {
        const auto actions = m_model.host().imageActionsFor ? m_model.host().imageActionsFor(clip) : QList<HistoryImageAction>();
        if (actions.isEmpty()) return nothing();
        for (const HistoryImageAction& action : actions) {
            QString symbol = action.custom ? action.custom->systemImage
                             : action.source == ImageSource::ocr    ? QStringLiteral("text.viewfinder")
                             : action.source == ImageSource::colors ? QStringLiteral("eyedropper.halffull")
                                                                    : QStringLiteral("chart.bar.xaxis");
            connect(symbolAction(menu, action.title, symbol), &QAction::triggered, this, [this, clip, action] {
                if (m_model.host().onRunImageAction) m_model.host().onRunImageAction(clip, action);
            });
        }
        return;
    }
    if (clip.generatedByLabel()) {
        connect(symbolAction(menu, QStringLiteral("Continue with a follow-up prompt…"), QStringLiteral("arrow.turn.down.right")),
                &QAction::triggered, this, [this, clip] { m_model.continueFrom(clip); });
        menu.addSeparator();
    }
    const auto actions = m_model.host().actionsFor ? m_model.host().actionsFor(clip) : QList<TextAction>();
    if (actions.isEmpty()) return nothing();
    for (const TextAction& action : actions) {
        if (action.languages) {
            QMenu* sub = menu.addMenu(CustomActionBounds::shownName(action.title));
            for (const QString& language : *action.languages)
                connect(sub->addAction(language), &QAction::triggered, this, [this, clip, action, language] {
                    if (m_model.host().onRunSpecificAction) m_model.host().onRunSpecificAction(clip, action, language);
                });
            continue;
        }
        connect(symbolAction(menu, action.title, action.systemImage), &QAction::triggered, this, [this, clip, action] {
            if (m_model.host().onRunSpecificAction) m_model.host().onRunSpecificAction(clip, action, std::nullopt);
        });
    }
}

void HistoryPickerView::refreshFocus() {
    if (m_model.listFocused()) m_listFocus->setFocus(Qt::OtherFocusReason);
    else if (m_model.searchFocused()) m_field->setFocus(Qt::OtherFocusReason);
    m_list->viewport()->update();
}

// The pause banner counts down in minutes only while the picker shows: a hidden picker stays
// alive until the next one replaces it and must not wake the program meanwhile.
void HistoryPickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshBanner();
    m_bannerTimer = m_model.clock().repeating(60, [this] { refreshBanner(); });
}

void HistoryPickerView::hideEvent(QHideEvent* event) {
    m_bannerTimer.reset();
    QWidget::hideEvent(event);
}

void HistoryPickerView::refreshBanner() {
    const auto& pause = m_model.store().pause();
    const QDateTime now = m_model.clock().now();
    const bool shows = pause && pause->isInForce(now);
    m_banner->setVisible(shows);
    m_bannerDivider->setVisible(shows);
    if (shows) m_bannerText->setText(pause->bannerDescription(now));
}

void HistoryPickerView::refreshState() {
    refreshBanner();
    m_field->setPlaceholderText(m_model.fieldPlaceholder());
    const QStringList types = m_model.list().availableTypes();
    if (types != m_filterBar->types()) m_filterBar->setTypes(types);
    m_filterBar->setSelection(m_model.list().typeFilter());
    m_filterBar->setVisible(!types.isEmpty());
    m_filterDivider->setVisible(!types.isEmpty());

    if (m_model.chooser().choices()) {
        rebuildChooser();
        m_main->setCurrentWidget(m_chooser);
    } else if (m_rows->rowCount() == 0 && m_model.list().filtered().isEmpty()) {
        m_emptyText->setText(!m_model.list().search().isEmpty() || m_model.list().typeFilter() ? QStringLiteral("No matches")
                                                                                 : QStringLiteral("No clipboard history yet"));
        m_main->setCurrentWidget(m_empty);
    } else {
        m_main->setCurrentWidget(m_list);
    }
    const bool tray = m_model.list().isStackMode() && !m_model.chooser().choices();
    m_tray->setVisible(tray);
    m_trayDivider->setVisible(tray);
    if (tray) rebuildTray();
    rebuildFooter();
    m_list->viewport()->update();
    placeMenus();
}

void HistoryPickerView::rebuildChooser() {
    const auto& choices = *m_model.chooser().choices();
    if (m_chooser->count() != choices.size() || m_chooser->property("owner").toString() != choices.value(0).id) {
        m_chooser->clear();
        for (const auto& choice : choices) {
            auto* item = new QListWidgetItem(QIcon(SymbolIcons::pixmap(choice.action.systemImage, 12, WidgetStyle::secondary())),
                                             choice.title);
            item->setSizeHint(QSize(0, 30));
            m_chooser->addItem(item);
        }
        m_chooser->setProperty("owner", choices.value(0).id);
    }
    for (int i = 0; i < m_chooser->count(); ++i) m_chooser->item(i)->setSelected(i == m_model.chooser().selection());
    if (m_model.chooser().selection() < m_chooser->count()) {
        const QRect r = m_chooser->visualItemRect(m_chooser->item(m_model.chooser().selection()));
        const int centre = r.center().y() + m_chooser->verticalScrollBar()->value();
        m_chooserScroll->scrollTo(centre - m_chooser->viewport()->height() / 2, m_chooser->isVisible());
    }
}

QList<QToolButton*> HistoryPickerView::stackChips() const {
    return m_tray->findChildren<QToolButton*>(QStringLiteral("stackChip"));
}

void HistoryPickerView::rebuildTray() {
    QStringList key;
    for (const ClipItem& c : m_model.stack().clips()) key << c.id.toString();
    key << QString::number(m_model.stack().actions().size());
    const QString joined = key.join(u',');
    if (joined == m_trayKey && m_trayLayout->count() > 0) return;
    m_trayKey = joined;
    while (QLayoutItem* item = m_trayLayout->takeAt(0)) {
        // Gone from sight now, deleted later: the chip being clicked may be one of them.
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->setObjectName(QString());
            item->widget()->deleteLater();
        }
        delete item;
    }
    m_trayAction = nullptr;
    m_trayPaste = nullptr;
    if (m_model.stack().clips().isEmpty()) {
        m_trayLayout->addWidget(WidgetStyle::label(
            QStringLiteral("Press %1 to add the highlighted clip to your stack (text only).")
                .arg(KeyLabel::label(KeyChord{Qt::Key_Return, {}})),
            WidgetStyle::font(11), WidgetStyle::secondary(), m_tray));
        m_trayLayout->addStretch();
        return;
    }
    auto* strip = new QScrollArea(m_tray);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QWidget#chips { background: transparent; }"));
    auto* chips = new QWidget(strip);
    chips->setObjectName(QStringLiteral("chips"));
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 1, 0, 1);
    chipRow->setSpacing(6);
    const QColor accent = WidgetStyle::accent();
    for (int i = 0; i < m_model.stack().clips().size(); ++i) {
        const ClipItem clip = m_model.stack().clips()[i];
        auto* chip = new QToolButton(chips);
        chip->setObjectName(QStringLiteral("stackChip"));
        chip->setText(QStringLiteral("%1  %2  \u2715").arg(i + 1).arg(chipText(clip)));
        chip->setProperty("chipText", chipText(clip));
        chip->setToolTip(QStringLiteral("Remove from stack"));
        chip->setFont(WidgetStyle::font(11));
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 10px; "
                                           "padding: 3px 8px; }")
                                .arg(rgba(alpha(accent, 0.18)), rgba(alpha(accent, 0.35))));
        connect(chip, &QToolButton::clicked, this, [this, clip] { m_model.toggleInStack(clip); });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch();
    strip->setWidget(chips);
    // One row of chips, the panel showing through: not the scroll area's default height and base fill.
    strip->viewport()->setAutoFillBackground(false);
    strip->setFixedHeight(chips->sizeHint().height());
    m_trayLayout->addWidget(strip, 1);

    m_trayAction = new QToolButton(m_tray);
    m_trayAction->setObjectName(QStringLiteral("stackAction"));
    m_trayAction->setText(QStringLiteral("Action"));
    m_trayAction->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("wand.and.stars"), 11, WidgetStyle::primary())));
    m_trayAction->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_trayAction->setToolTip(QStringLiteral("Run one action on each stacked clip (%1)").arg(KeyLabel::label(QStringLiteral("cmd-k"))));
    m_trayAction->setEnabled(!m_model.stack().actions().isEmpty());
    m_trayAction->setFocusPolicy(Qt::NoFocus);
    connect(m_trayAction, &QToolButton::clicked, this, [this] { m_model.openStackActionChooser(); });
    m_trayLayout->addWidget(m_trayAction);

    m_trayPaste = new QToolButton(m_tray);
    m_trayPaste->setObjectName(QStringLiteral("stackPaste"));
    m_trayPaste->setText(QStringLiteral("Paste %1").arg(m_model.stack().clips().size()));
    m_trayPaste->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("doc.on.clipboard"), 11, Qt::white)));
    m_trayPaste->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_trayPaste->setToolTip(QStringLiteral("Paste the stack, newline-joined (%1)")
                                .arg(KeyLabel::label(KeyChord{Qt::Key_Return, Qt::ControlModifier})));
    m_trayPaste->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border-radius: 5px; "
                                              "padding: 2px 8px; }")
                                   .arg(accent.name()));
    m_trayPaste->setFocusPolicy(Qt::NoFocus);
    connect(m_trayPaste, &QToolButton::clicked, this, [this] { m_model.pasteStackNow(); });
    m_trayLayout->addWidget(m_trayPaste);
}

void HistoryPickerView::rebuildFooter() {
    const HistoryPickerFooter f = HistoryPickerFooter::of(m_model);
    QStringList parts;
    for (const auto& h : f.hints) parts << h.keys + QLatin1Char('\t') + h.label;
    const QString key = QString::number(f.state) + parts.join(u'|') + f.message.value_or(QString()) +
                        (f.filterHint ? QStringLiteral("F") : QString()) + f.count;
    if (key == m_footerKey) return;
    m_footerKey = key;
    while (QLayoutItem* item = m_footerLayout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    if (f.message) {
        m_footerLayout->addWidget(symbolLabel(QStringLiteral("pin.fill"), 10, WidgetStyle::orange(), m_footer));
        auto* message = new ElidedLabel(*f.message, m_footer);
        message->setObjectName(QStringLiteral("footerMessage"));
        message->setFont(WidgetStyle::font(10));
        WidgetStyle::setTextColor(message, WidgetStyle::secondary());
        m_footerLayout->addWidget(message, 1);
    }
    QList<HistoryPickerFooter::Hint> hints = f.hints;
    if (f.filterHint)
        hints.append({KeyLabel::label(KeyChord{Qt::Key_Left, {}}) + QLatin1Char('/') + KeyLabel::label(KeyChord{Qt::Key_Right, {}}),
                      QStringLiteral("filter")});
    if (!hints.isEmpty()) m_footerLayout->addWidget(new HistoryPickerHintRowView(hints, m_footer), 1);
    if (hints.isEmpty() && !f.message) m_footerLayout->addStretch();
    auto* count = WidgetStyle::label(f.count, WidgetStyle::font(10, QFont::Medium), WidgetStyle::tertiary(), m_footer);
    count->setObjectName(QStringLiteral("footerCount"));
    m_footerLayout->addWidget(count, 0, Qt::AlignRight | Qt::AlignVCenter);
}
