#include "History/HistoryManagerView.h"

#include "Clipboard/ClipThumbnails.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "History/AppIconCache.h"
#include "History/HistoryManagerDetailView.h"
#include "History/HistoryManagerModel.h"
#include "History/HistoryTypeFilterBarView.h"
#include "History/HistoryRowText.h"
#include "History/RelativeTime.h"
#include "History/ShortcutKeycapView.h"
#include "Widgets/WidgetStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kRowHeight = 40;

QColor withAlpha(const QColor& color, double alpha) { return HistoryManagerDetailView::withAlpha(color, alpha); }
QFrame* divider(Qt::Orientation orientation) { return HistoryManagerDetailView::divider(orientation); }

// One sidebar row: icon, title over kind and time, then the key cap and the pin.
class SidebarRowDelegate : public QStyledItemDelegate {
public:
    SidebarRowDelegate(HistoryManagerModel& model, const QHash<QUuid, ClipItem>& clips, Workspace& workspace,
                       QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_clips(clips), m_workspace(workspace) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {280, kRowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto it = m_clips.constFind(index.data(kIdRole).toUuid());
        if (it == m_clips.constEnd()) return;
        const ClipItem& clip = *it;
        const bool selected = option.state & QStyle::State_Selected;
        QPainter& p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect.adjusted(6, 1, -6, -1);
        if (selected) {
            QPainterPath back;
            back.addRoundedRect(QRectF(r), 6, 6);
            p.fillPath(back, WidgetStyle::accent());
        }
        const QColor primary = selected ? QColor(Qt::white) : WidgetStyle::primary();
        const QColor secondary = selected ? withAlpha(Qt::white, 0.8) : WidgetStyle::secondary();
        int x = r.left() + 8;

        // Leading icon: the image's thumbnail, else the source program's icon.
        bool drewThumbnail = false;
        if (clip.content.isImage()) {
            if (const auto thumb = ClipThumbnails::thumbnail(m_model.store().baseURL(), clip, 128)) {
                const QRect box(x, r.center().y() - 11, 28, 22);
                const QImage filled = thumb->scaled(box.size(), Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
                QPainterPath shape;
                shape.addRoundedRect(QRectF(box), 3, 3);
                p.save();
                p.setClipPath(shape);
                p.drawImage(box, filled,
                            QRect((filled.width() - box.width()) / 2, (filled.height() - box.height()) / 2, box.width(),
                                  box.height()));
                p.restore();
                x = box.right() + 1 + 8;
                drewThumbnail = true;
            }
        }
        if (!drewThumbnail) {
            AppIconCache::icon(m_workspace, clip.sourceBundleID).paint(&p, QRect(x, r.center().y() - 8, 16, 16));
            x += 16 + 8;
        }

        // Trailing: pin, then the key cap left of it.
        int right = r.right() - 8;
        if (clip.pinned) {
            const QPixmap pin = SymbolIcons::pixmap(QStringLiteral("pin.fill"), 9, WidgetStyle::orange());
            p.drawPixmap(right - 9, r.center().y() - 4, pin);
            right -= 9 + 8;
        }
        if (clip.shortcut) {
            const bool current = m_model.selection() == clip.id;
            ShortcutKeycapView::paint(p, QRectF(right - 15, r.center().y() - 7.5, 15, 15), *clip.shortcut, current, 3,
                                  withAlpha(Qt::white, 0.28));
            right -= 15 + 8;
        }
        right -= 2;

        // Title over the kind capsule and the time.
        const QFont titleFont = WidgetStyle::font(12, clip.label ? QFont::Medium : QFont::Normal);
        const QFontMetrics tm(titleFont);
        const QFont tagFont = WidgetStyle::font(9, QFont::DemiBold);
        const QFontMetrics gm(tagFont);
        const QFont timeFont = WidgetStyle::font(10);
        const QFontMetrics sm(timeFont);
        const int subHeight = std::max(gm.height() + 2, sm.height());
        const int top = r.center().y() - (tm.height() + 2 + subHeight) / 2;
        const int width = std::max(0, right - x);
        const QString title = clip.label ? *clip.label : HistoryRowText::preview(clip);
        p.setFont(titleFont);
        p.setPen(primary);
        p.drawText(QRect(x, top, width, tm.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   tm.elidedText(QString(title).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, width));
        const int subTop = top + tm.height() + 2;
        const QString tag = m_model.tag(clip);
        const QRect capsule(x, subTop + (subHeight - gm.height() - 2) / 2, gm.horizontalAdvance(tag) + 8, gm.height() + 2);
        QPainterPath capsulePath;
        capsulePath.addRoundedRect(QRectF(capsule), capsule.height() / 2.0, capsule.height() / 2.0);
        p.fillPath(capsulePath, withAlpha(selected ? QColor(Qt::white) : WidgetStyle::secondary(), 0.18));
        p.setFont(tagFont);
        p.setPen(selected ? primary : secondary);
        p.drawText(capsule, Qt::AlignCenter, tag);
        const int timeX = capsule.right() + 1 + 5;
        p.setFont(timeFont);
        p.setPen(secondary);
        const QString when = RelativeTime::text(clip.lastCopied, m_model.clock().now());
        p.drawText(QRect(timeX, subTop, std::max(0, right - timeX), subHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   sm.elidedText(when, Qt::ElideRight, std::max(0, right - timeX)));
        p.restore();
    }

private:
    HistoryManagerModel& m_model;
    const QHash<QUuid, ClipItem>& m_clips;
    Workspace& m_workspace;
};

HistoryTypeFilterBarView* makeFilterBar(const QStringList& types, Clock& clock) {
    auto* bar = new HistoryTypeFilterBarView(types, {}, clock, false);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (QToolButton* all = bar->chip(QStringLiteral("__all__"))) bar->setFixedHeight(all->sizeHint().height() + 14);
    return bar;
}

}  // namespace

HistoryManagerView::HistoryManagerView(HistoryManagerModel& model, Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setMinimumSize(780, 520);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new QWidget;
    sidebar->setFixedWidth(300);
    m_sidebarLayout = new QVBoxLayout(sidebar);
    m_sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebarLayout->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 9, 12, 9);
    searchRow->setSpacing(6);
    auto* glass = new QLabel;
    glass->setPixmap(SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), 12, WidgetStyle::tertiary()));
    searchRow->addWidget(glass);
    m_search = new QLineEdit;
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search history"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchRow->addWidget(m_search, 1);
    m_sidebarLayout->addLayout(searchRow);
    m_sidebarLayout->addWidget(divider(Qt::Horizontal));

    m_filterBox = new QWidget;
    auto* filterColumn = new QVBoxLayout(m_filterBox);
    filterColumn->setContentsMargins(0, 0, 0, 0);
    filterColumn->setSpacing(0);
    m_filterBar = makeFilterBar(m_model.availableTypes(), m_model.clock());
    filterColumn->addWidget(m_filterBar);
    filterColumn->addWidget(divider(Qt::Horizontal));
    m_sidebarLayout->addWidget(m_filterBox);

    m_listStack = new QStackedWidget;
    m_list = new QListWidget;
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setItemDelegate(new SidebarRowDelegate(m_model, m_clips, workspace, m_list));
    m_listStack->addWidget(m_list);
    m_emptyList = WidgetStyle::label(QString(), WidgetStyle::font(12), WidgetStyle::secondary());
    m_emptyList->setAlignment(Qt::AlignCenter);
    m_listStack->addWidget(m_emptyList);
    m_sidebarLayout->addWidget(m_listStack, 1);
    m_sidebarLayout->addWidget(divider(Qt::Horizontal));
    m_count = WidgetStyle::label(QString(), WidgetStyle::font(11), WidgetStyle::tertiary());
    m_count->setContentsMargins(12, 6, 12, 6);
    m_sidebarLayout->addWidget(m_count);

    row->addWidget(sidebar);
    row->addWidget(divider(Qt::Vertical));
    m_detail = new HistoryManagerDetailView(m_model);
    row->addWidget(m_detail, 1);

    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setSearch(text); });
    connect(m_filterBar, &HistoryTypeFilterBarView::selectionChanged, this,
            [this](const std::optional<QString>& type) { m_model.setTypeFilter(type); });
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (current) m_model.select(current->data(kIdRole).toUuid());
    });
    connect(&m_model, &HistoryManagerModel::changed, this, &HistoryManagerView::render);
    render();
}

int HistoryManagerView::rowOf(const QUuid& id) const {
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->data(kIdRole).toUuid() == id) return i;
    return -1;
}

void HistoryManagerView::render() {
    if (m_search->text() != m_model.search()) m_search->setText(m_model.search());
    renderFilterBar();
    renderList();
    m_count->setText(m_model.countText());
    m_detail->render();
}

void HistoryManagerView::renderFilterBar() {
    const QStringList types = m_model.availableTypes();
    m_filterBox->setVisible(types.size() >= 2);
    if (m_filterBar->types() != types) {
        // A fresh bar, so no chip of the old kinds lingers until its deferred deletion.
        auto* bar = makeFilterBar(types, m_model.clock());
        m_filterBox->layout()->replaceWidget(m_filterBar, bar);
        delete m_filterBar;
        m_filterBar = bar;
        connect(m_filterBar, &HistoryTypeFilterBarView::selectionChanged, this,
                [this](const std::optional<QString>& type) { m_model.setTypeFilter(type); });
    }
    if (m_filterBar->selection() != m_model.typeFilter()) m_filterBar->setSelection(m_model.typeFilter());
}

void HistoryManagerView::renderList() {
    const QList<ClipItem> list = m_model.filtered();
    m_clips.clear();
    QStringList keys;
    for (const ClipItem& clip : list) {
        m_clips.insert(clip.id, clip);
        keys << clip.id.toString();
    }
    const QSignalBlocker block(m_list);
    if (keys != m_rowKeys) {
        const int scroll = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
        m_list->clear();
        for (const ClipItem& clip : list) {
            auto* item = new QListWidgetItem(m_list);
            item->setData(kIdRole, clip.id);
            item->setData(Qt::AccessibleTextRole, clip.label ? *clip.label : HistoryRowText::preview(clip));
        }
        m_rowKeys = keys;
        m_list->verticalScrollBar()->setValue(scroll);
    }
    const int selected = m_model.selection() ? rowOf(*m_model.selection()) : -1;
    if (selected >= 0)
        m_list->setCurrentRow(selected);
    else {
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
    }
    m_list->viewport()->update();
    m_emptyList->setText(m_model.emptyListText());
    m_listStack->setCurrentIndex(list.isEmpty() ? 1 : 0);
}
