#include "Settings/CustomActionListView.h"

#include "Actions/CustomActionStore.h"
#include "Widgets/SymbolIcons.h"
#include "Settings/ActionBuilderModel.h"
#include "Settings/DestinationPicker.h"
#include "Settings/ScriptView.h"
#include "Settings/SettingsModel.h"
#include "Settings/SettingsStyle.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using ActionReview::Role;
using Row = CustomActionListModel::Row;

namespace {

// The widest a name is drawn, in logical pixels; the caption under it is as wide.
constexpr int kNameWidth = 360;

QIcon symbol(const QString& name, const QWidget* widget, Role role = Role::secondary) {
    return QIcon(SymbolIcons::pixmap(name, 14, SettingsStyle::color(role, widget), widget->devicePixelRatioF()));
}

QToolButton* iconButton(const QString& name, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(help);
    button->setIcon(symbol(name, parent));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// A small capsule: system font at 9 points, semibold, on a faint fill.
QWidget* chipWidget(const CustomActionListModel::Chip& chip, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("chip"));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(5, 1, 5, 1);
    layout->setSpacing(3);
    if (!chip.symbol.isEmpty()) {
        auto* icon = new QLabel(frame);
        icon->setPixmap(SymbolIcons::pixmap(chip.symbol, 10, SettingsStyle::color(Role::primary, parent),
                                            parent->devicePixelRatioF()));
        layout->addWidget(icon);
    }
    auto* text = new QLabel(chip.text, frame);
    QFont font = text->font();
    font.setPointSizeF(9);
    font.setWeight(QFont::DemiBold);
    text->setFont(font);
    layout->addWidget(text);
    if (chip.help) frame->setToolTip(*chip.help);
    return frame;
}

// One action: its header line and, when unfolded, its script. The whole row drags and takes drops.
class ActionRow : public QFrame {
public:
    ActionRow(const Row& row, CustomActionListView& owner, QWidget* parent)
        : QFrame(parent), m_id(row.id), m_owner(owner), m_list(owner.list()) {
        setObjectName(QStringLiteral("actionRow"));
        setAcceptDrops(true);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        m_line = new QFrame(this);
        m_line->setFixedHeight(3);
        m_line->setObjectName(QStringLiteral("insertionLine"));
        auto* lineRow = new QHBoxLayout;
        lineRow->setContentsMargins(4, 0, 4, 5);
        lineRow->addWidget(m_line);
        outer->addLayout(lineRow);
        m_body = new QWidget(this);
        outer->addWidget(m_body);
        auto* stack = new QVBoxLayout(m_body);
        stack->setContentsMargins(0, 2, 0, 2);
        stack->setSpacing(8);
        stack->addLayout(header(row));
        if (row.shownScript) stack->addWidget(scriptView(*row.shownScript));
        if (row.note) stack->addWidget(SettingsStyle::captionLabel(*row.note, Role::orange, m_body));
        setDropTarget(row.isDropTarget);
    }

    QUuid id() const { return m_id; }

    void setDropTarget(bool on) {
        m_line->setVisible(on);
        if (on) {
            auto* dim = new QGraphicsOpacityEffect(m_body);
            dim->setOpacity(0.5);
            m_body->setGraphicsEffect(dim);
        } else {
            m_body->setGraphicsEffect(nullptr);
        }
        setProperty("dropTarget", on);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) m_pressedAt = event->position().toPoint();
        QFrame::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || m_pressedAt.isNull() ||
            (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return QFrame::mouseMoveEvent(event);
        m_pressedAt = {};
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setText(CustomActionListModel::dragText(m_id));
        drag->setMimeData(data);
        drag->setPixmap(preview());
        QPointer<CustomActionListView> owner(&m_owner);
        owner->beginDrag();
        drag->exec(Qt::MoveAction);
        if (owner) owner->endDrag();
    }

    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!event->mimeData()->hasText()) return event->ignore();
        event->acceptProposedAction();
        m_list.dragEntered(m_id);
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dragLeaveEvent(QDragLeaveEvent*) override { m_list.dragLeft(m_id); }
    void dropEvent(QDropEvent* event) override {
        if (m_list.drop(event->mimeData()->text(), m_id))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        const CustomActionListModel::MoveMenu state = m_list.moveMenu(m_id);
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const auto add = [&](const QString& title, bool enabled, CustomActionListModel::Move move) {
            QAction* item = menu->addAction(title);
            item->setEnabled(enabled);
            const QUuid id = m_id;
            CustomActionListModel* list = &m_list;
            connect(item, &QAction::triggered, list, [list, id, move] { list->move(id, move); });
        };
        add(QStringLiteral("Move to Top"), state.toTop, CustomActionListModel::Move::toTop);
        add(QStringLiteral("Move Up"), state.up, CustomActionListModel::Move::up);
        add(QStringLiteral("Move Down"), state.down, CustomActionListModel::Move::down);
        add(QStringLiteral("Move to Bottom"), state.toBottom, CustomActionListModel::Move::toBottom);
        menu->popup(event->globalPos());
    }

private:
    QHBoxLayout* header(const Row& row) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* icon = new QLabel(m_body);
        icon->setPixmap(SymbolIcons::pixmap(row.icon, 14, SettingsStyle::color(Role::secondary, this), devicePixelRatioF()));
        icon->setFixedWidth(16);
        line->addWidget(icon, 0, Qt::AlignTop);

        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(6);
        // Cut to the width a name has beside its chips, so a long one never widens the list.
        auto* name = new QLabel(m_body);
        name->setText(name->fontMetrics().elidedText(row.name, Qt::ElideRight, kNameWidth));
        if (name->text() != row.name) name->setToolTip(row.name);
        name->setObjectName(QStringLiteral("name"));
        nameLine->addWidget(name);
        for (qsizetype i = 0; i + 1 < row.chips.size(); ++i) nameLine->addWidget(chipWidget(row.chips[i], m_body));
        nameLine->addWidget(destinationChip(row.chips.last()));
        nameLine->addStretch(1);
        column->addLayout(nameLine);
        QLabel* prompt = SettingsStyle::captionLabel({}, Role::secondary, m_body);
        prompt->setWordWrap(false);
        prompt->setText(prompt->fontMetrics().elidedText(row.promptLine, Qt::ElideRight, kNameWidth));
        prompt->setToolTip(row.prompt);
        column->addWidget(prompt);
        line->addLayout(column, 1);

        if (row.usage) {
            QLabel* usage = SettingsStyle::captionLabel(*row.usage, Role::tertiary, m_body);
            usage->setObjectName(QStringLiteral("usage"));
            usage->setWordWrap(false);
            usage->setToolTip(row.usageHelp.value_or(QString()));
            usage->setContentsMargins(0, 0, 2, 0);
            line->addWidget(usage, 0, Qt::AlignTop);
        }
        const QUuid id = row.id;
        CustomActionListModel* list = &m_list;
        if (row.isScript) {
            QToolButton* unfold = iconButton(row.scriptExpanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                             QStringLiteral("View the script"), m_body);
            connect(unfold, &QToolButton::clicked, list, [list, id] { list->toggleScript(id); });
            line->addWidget(unfold, 0, Qt::AlignTop);
            QToolButton* copy = iconButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy the script to the clipboard"), m_body);
            connect(copy, &QToolButton::clicked, list, [list, id] { list->copyScript(id); });
            line->addWidget(copy, 0, Qt::AlignTop);
        }
        QToolButton* share = iconButton(QStringLiteral("square.and.arrow.up"),
                                        QStringLiteral("Share this action — send a link anyone can open, or a file, to "
                                                       "another person; they review it before it installs"),
                                        m_body);
        share->setObjectName(QStringLiteral("share"));
        share->setPopupMode(QToolButton::InstantPopup);
        auto* shareMenu = new QMenu(share);
        connect(shareMenu->addAction(QStringLiteral("Copy Share Link")), &QAction::triggered, list,
                [list, id] { list->copyShareLink(id); });
        QPointer<CustomActionListView> owner(&m_owner);
        connect(shareMenu->addAction(QStringLiteral("Save as File…")), &QAction::triggered, list, [owner, id] {
            if (owner) owner->openSaveDialog(id);
        });
        share->setMenu(shareMenu);
        line->addWidget(share, 0, Qt::AlignTop);
        if (row.hasReset) {
            QToolButton* reset = iconButton(QStringLiteral("arrow.uturn.backward"),
                                            QStringLiteral("Reset to the built-in’s prompt — restores it verbatim, "
                                                           "discarding your edits"),
                                            m_body);
            connect(reset, &QToolButton::clicked, list, [list, id] { list->requestReset(id); });
            line->addWidget(reset, 0, Qt::AlignTop);
        }
        QToolButton* rebuild = iconButton(QStringLiteral("arrow.triangle.2.circlepath"),
                                          QStringLiteral("Rebuild this action — pre-fills the form so you can tweak and "
                                                         "re-create it"),
                                          m_body);
        connect(rebuild, &QToolButton::clicked, list, [list, id] { list->rebuild(id); });
        line->addWidget(rebuild, 0, Qt::AlignTop);
        QToolButton* remove = iconButton(QStringLiteral("trash"), QStringLiteral("Delete this action"), m_body);
        connect(remove, &QToolButton::clicked, list, [list, id] { list->requestDelete(id); });
        line->addWidget(remove, 0, Qt::AlignTop);
        return line;
    }

    // The destination chip is a menu of the places a result can go.
    QWidget* destinationChip(const CustomActionListModel::Chip& chip) {
        auto* button = new QToolButton(m_body);
        button->setObjectName(QStringLiteral("destination"));
        button->setText(chip.text);
        button->setToolTip(chip.help.value_or(QString()));
        button->setPopupMode(QToolButton::InstantPopup);
        button->setAutoRaise(true);
        QFont font = button->font();
        font.setPointSizeF(9);
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
        auto* menu = new QMenu(button);
        // Filled when it opens, so the lists are those of that moment.
        connect(menu, &QMenu::aboutToShow, menu, [this, menu] { fillDestinationMenu(menu); });
        button->setMenu(menu);
        return button;
    }

    void fillDestinationMenu(QMenu* menu) {
        menu->clear();
        const ActionDraft& view = m_list.builder().draft();
        const std::optional<CustomAction> action = m_list.store().action(m_id);
        const std::optional<QString> current = action ? action->destination : std::nullopt;
        const QUuid id = m_id;
        CustomActionListModel* list = &m_list;
        for (const DestinationPicker::MenuItem& item : DestinationPicker::destinationMenuItems(view)) {
            using K = DestinationPicker::MenuItem::Kind;
            if (item.kind == K::divider) {
                menu->addSeparator();
                continue;
            }
            QAction* entry = menu->addAction(item.label);
            if (item.kind == K::otherApp) {
                connect(entry, &QAction::triggered, list, [list, id] {
                    ActionBuilderModel& builder = list->builder();
                    if (!builder.seams.openPanel) return;
                    QPointer<CustomActionListModel> guard(list);
                    builder.seams.openPanel(ActionBuilderModel::Panel::app, [guard, id](std::optional<QString> path) {
                        if (!guard || !path) return;
                        if (const auto app = ActionBuilderModel::appDestination(*path)) {
                            guard->builder().draft().reviewApps.append(*app);
                            guard->pickDestination(id, app->tag);
                        }
                    });
                });
                continue;
            }
            entry->setCheckable(true);
            entry->setChecked(item.pick == current || (!item.pick && (!current || current->isEmpty())));
            const std::optional<QString> pick = item.pick;
            connect(entry, &QAction::triggered, list, [list, id, pick] { list->pickDestination(id, pick); });
        }
    }

    QWidget* scriptView(const QString& script) {
        return new ScriptView(script, ScriptView::kListHeight, m_body);
    }

    // The drag's picture: the icon and the name on a rounded plate with an accent border.
    QPixmap preview() const {
        QFont font = this->font();
        font.setWeight(QFont::Medium);
        const QFontMetrics metrics(font);
        const QString name = findChild<QLabel*>(QStringLiteral("name"))->text();
        const QSize size(11 + 14 + 8 + metrics.horizontalAdvance(name) + 11, 6 + qMax(14, metrics.height()) + 6);
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 8, 8);
        p.fillPath(plate, palette().color(QPalette::Window));
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.6);
        p.setPen(QPen(accent, 1));
        p.drawPath(plate);
        const QLabel* icon = findChild<QLabel*>();
        if (icon) p.drawPixmap(QPointF(11, (size.height() - 14) / 2.0), icon->pixmap());
        p.setFont(font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(11 + 14 + 8, 0, size.width(), size.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        return pixmap;
    }

    QUuid m_id;
    CustomActionListView& m_owner;
    CustomActionListModel& m_list;
    QFrame* m_line = nullptr;
    QWidget* m_body = nullptr;
    QPoint m_pressedAt;
};

// Two rows look the same when they differ at most in the drop target.
bool sameButDropTarget(Row a, const Row& b) {
    a.isDropTarget = b.isDropTarget;
    return a == b;
}

bool sameButDropTarget(const QList<Row>& a, const QList<Row>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameButDropTarget(a[i], b[i])) return false;
    return true;
}

// One style sheet for every row: parsed once, not once per chip.
const QString kStyle = QStringLiteral(
    "QFrame#chip { background: rgba(128,128,128,0.16); border-radius: 7px; }"
    "QFrame#insertionLine { background: palette(highlight); border-radius: 1px; }"
    "QToolButton#share::menu-indicator { image: none; width: 0; }"
    "QToolButton#destination { background: rgba(128,128,128,0.16); border-radius: 7px; padding: 1px 5px; }"
    "QToolButton#destination::menu-indicator { image: none; width: 0; }");

}  // namespace

CustomActionListView::CustomActionListView(SettingsModel& view, QWidget* parent)
    : QWidget(parent), m_list(view.customActionList()) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    setStyleSheet(kStyle);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    m_layout->addLayout(m_rowsLayout);
    connect(&m_list, &CustomActionListModel::changed, this, &CustomActionListView::follow);
    connect(&m_list.store(), &CustomActionStore::actionsChanged, this, &CustomActionListView::follow);
    connect(&view, &SettingsModel::stateChanged, this, &CustomActionListView::follow);
    rebuild();
}

void CustomActionListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Usage counts change as actions run: the rows are read again each time they appear.
    follow();
}

void CustomActionListView::follow() {
    followDeleteConfirmation();
    const QList<Row> rows = m_list.rows();
    if (rows == m_shown) return;
    if (sameButDropTarget(rows, m_shown)) {
        m_shown = rows;
        restyleDropTarget();
        return;
    }
    scheduleRebuild();
}

void CustomActionListView::restyleDropTarget() {
    const std::optional<QUuid> target = m_list.dropTarget();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        static_cast<ActionRow*>(it.value())->setDropTarget(target == it.key());
}

void CustomActionListView::scheduleRebuild() {
    if (m_dragging) {
        m_rebuildAfterDrag = true;
        return;
    }
    // The sender may be a button of a row the rebuild replaces: rebuild once control returns.
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        if (m_dragging) {
            m_rebuildAfterDrag = true;
            return;
        }
        rebuild();
    });
}

void CustomActionListView::endDrag() {
    m_dragging = false;
    if (std::exchange(m_rebuildAfterDrag, false)) scheduleRebuild();
}

void CustomActionListView::rebuild() {
    const QList<Row> rows = m_list.rows();
    // Rows that look the same keep their widgets: a reorder only moves them.
    QMap<QUuid, QWidget*> kept;
    for (const Row& row : rows) {
        QWidget* widget = m_rows.value(row.id);
        const auto shown = std::find_if(m_shown.cbegin(), m_shown.cend(), [&](const Row& r) { return r.id == row.id; });
        if (widget && shown != m_shown.cend() && sameButDropTarget(row, *shown)) {
            static_cast<ActionRow*>(widget)->setDropTarget(row.isDropTarget);
            m_rows.remove(row.id);
        } else {
            widget = new ActionRow(row, *this, this);
        }
        kept.insert(row.id, widget);
    }
    for (QWidget* gone : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // Only rows out of place move in the layout: a reorder of 200 rows then touches one or two
    // of its items instead of all of them.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QWidget* widget = kept.value(rows[i].id);
        if (QLayoutItem* item = m_rowsLayout->itemAt(int(i)); !item || item->widget() != widget) {
            m_rowsLayout->removeWidget(widget);
            m_rowsLayout->insertWidget(int(i), widget);
        }
        widget->show();
    }
    m_rows = kept;
    m_shown = rows;

    // The caption and the toggle change only with the number of actions or the toggle itself.
    Footer footer{m_list.caption(), m_list.showAllButton()};
    if (m_footer && footer == m_footerShown) return;
    m_footerShown = footer;
    if (m_footer) {
        m_footer->hide();
        m_footer->deleteLater();
    }
    m_footer = new QWidget(this);
    auto* layout = new QVBoxLayout(m_footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (const auto& caption = footer.caption) {
        QLabel* label = SettingsStyle::captionLabel(*caption, Role::secondary, m_footer);
        label->setObjectName(QStringLiteral("caption"));
        layout->addWidget(label);
    }
    if (const auto& toggle = footer.toggle) {
        auto* button = new QPushButton(symbol(toggle->symbol, this, Role::primary), toggle->label, m_footer);
        button->setObjectName(QStringLiteral("showAll"));
        button->setFlat(true);
        connect(button, &QPushButton::clicked, &m_list, &CustomActionListModel::toggleShowAll);
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    m_footer->setVisible(layout->count() > 0);
    m_layout->addWidget(m_footer);
}

void CustomActionListView::followDeleteConfirmation() {
    const std::optional<QString> title = m_list.deleteTitle();
    if (title && !m_confirmation) {
        auto* box = new QMessageBox(window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setWindowTitle(*title);
        box->setText(*title);
        box->setInformativeText(m_list.deleteMessage().value_or(QString()));
        QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Return keeps the action: deleting takes a deliberate click.
        box->setDefaultButton(cancel);
        CustomActionListModel* list = &m_list;
        connect(box, &QMessageBox::finished, list, [list, box, remove] {
            // Any way out but "Delete" leaves the action where it is.
            if (box->clickedButton() == remove)
                list->confirmDelete();
            else
                list->cancelDelete();
        });
        m_confirmation = box;
        box->open();
    } else if (!title && m_confirmation && m_confirmation->isVisible()) {
        m_confirmation->done(QMessageBox::Cancel);
    }
}

void CustomActionListView::showAlert(const CustomActionListModel::Alert& alert) {
    if (m_alert) m_alert->close();
    auto* box = new QMessageBox(QMessageBox::Warning, alert.text, alert.text, QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(alert.informative);
    m_alert = box;
    box->open();
}

void CustomActionListView::openSaveDialog(const QUuid& id) {
    auto* dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowTitle(QStringLiteral("Save this action as a file you can send to other Quillory users."));
    dialog->setNameFilter(QStringLiteral("Quillory action (*.") + CustomActionListModel::kFileExtension + QStringLiteral(")"));
    dialog->selectFile(m_list.suggestedFileName(id));
    QPointer<CustomActionListView> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self, id](const QString& path) {
        if (!self || path.isEmpty()) return;
        if (const auto alert = self->m_list.saveToFile(id, path)) self->showAlert(*alert);
    });
    dialog->open();
}

void CustomActionListView::openImportDialog() {
    auto* dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowTitle(QStringLiteral("Choose a shared Quillory action file."));
    dialog->setNameFilters({QStringLiteral("Quillory action (*.") + CustomActionListModel::kFileExtension + QStringLiteral(")"),
                            QStringLiteral("JSON (*.json)"), QStringLiteral("Plain text (*.txt)")});
    QPointer<CustomActionListView> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (!self || path.isEmpty()) return;
        if (const auto alert = self->m_list.importFile(path)) self->showAlert(*alert);
    });
    dialog->open();
}
