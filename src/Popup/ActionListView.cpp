#include "Popup/ActionListView.h"

#include "Widgets/DividerView.h"
#include "Popup/PopupRowView.h"

#include <QCursor>
#include <QVBoxLayout>

namespace {

const QString kAuto = QStringLiteral("Auto");

// Removes every item of a layout; widgets go later, since a row may be running its click.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

// An action's row as both kinds of row start it: its title and symbol, and the guide's line and
// summary when the guide knows the action.
PopupRowView::Spec actionRowSpec(const TextAction& action, const PopupViewOptions& options) {
    PopupRowView::Spec spec;
    spec.title = action.title;
    if (!action.systemImage.isEmpty()) spec.systemImage = action.systemImage;
    if (options.guide) {
        if (auto entry = options.guide(action.id)) {
            spec.subtitle = entry->subtitle;
            spec.help = entry->summary;
        }
    }
    return spec;
}

}  // namespace

ActionListView::ActionListView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("action-list"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    rebuild();
}

std::optional<QString> ActionListView::firstCustomActionID(const QList<TextAction>& actions) {
    for (int i = 0; i < actions.size(); ++i) {
        if (actions[i].id.startsWith(QStringLiteral("custom-"))) {
            if (i == 0) return std::nullopt;
            return actions[i].id;
        }
    }
    return std::nullopt;
}

void ActionListView::sync(PopupModel::Field field) {
    using F = PopupModel::Field;
    switch (field) {
    case F::actions:
    case F::sequences:
    case F::historyItemID:
    case F::expandedActionID:
        rebuild();
        break;
    case F::armedActionID:
    case F::selectedRowID:
        restate();
        break;
    default:
        break;
    }
}

PopupRowView* ActionListView::row(const QString& id) const {
    for (PopupRowView* r : m_rows)
        if (r->objectName() == id) return r;
    return nullptr;
}

PopupRowView* ActionListView::addRow(QVBoxLayout* into, PopupRowView* row, bool badged) {
    into->addWidget(row);
    m_rows.append(row);
    if (badged) m_badged.insert(row);
    // A row rebuilt under a resting pointer is hovered from the start.
    if (isVisible() && row->isVisible()) row->setHovered(row->rect().contains(row->mapFromGlobal(QCursor::pos())));
    return row;
}

void ActionListView::addActionRow(const TextAction& action) {
    PopupRowView::Spec spec = actionRowSpec(action, m_options);
    PopupModel* model = &m_model;
    auto* r = new PopupRowView(spec, [model, action] {
        ActionInvocation invocation;
        invocation.action = action;
        Q_EMIT model->invokeRequested(invocation);
    }, action.id, this);
    addRow(m_layout, r, true);
}

void ActionListView::addExpandableRow(const TextAction& action, const QStringList& languages) {
    const bool expanded = m_model.expandedActionID() == action.id;
    auto* stack = new QVBoxLayout();
    stack->setSpacing(2);
    stack->setContentsMargins(0, 0, 0, 0);
    m_layout->addLayout(stack);

    PopupRowView::Spec spec = actionRowSpec(action, m_options);
    spec.chevron = expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    PopupModel* model = &m_model;
    const QString id = action.id;
    addRow(stack, new PopupRowView(spec, [model, id] {
        // Expanding one action collapses any other.
        if (model->expandedActionID() == id) model->setExpandedActionID(std::nullopt);
        else model->setExpandedActionID(id);
    }, id, this), true);

    if (!expanded) return;
    for (const QString& language : languages) {
        PopupRowView::Spec sub;
        sub.title = language;
        sub.indented = true;
        addRow(stack, new PopupRowView(sub, [model, action, language] {
            ActionInvocation invocation;
            invocation.action = action;
            invocation.language = language;
            Q_EMIT model->invokeRequested(invocation);
        }, id + QStringLiteral("::") + language, this), false);
    }
}

void ActionListView::rebuild() {
    clearLayout(m_layout);
    m_rows.clear();
    m_badged.clear();
    PopupModel* model = &m_model;

    const std::optional<QString> firstCustom = firstCustomActionID(m_model.actions());
    for (const TextAction& action : m_model.actions()) {
        if (firstCustom && action.id == *firstCustom) m_layout->addWidget(new DividerView(2, this));
        if (action.languages) addExpandableRow(action, *action.languages);
        else addActionRow(action);
    }

    if (!m_model.sequences().isEmpty()) {
        m_layout->addWidget(new DividerView(2, this));
        for (const PopupModel::SequenceItem& item : m_model.sequences()) {
            PopupRowView::Spec spec;
            spec.title = item.sequence.name;
            spec.systemImage = QStringLiteral("list.number");
            addRow(m_layout, new PopupRowView(spec, [model, item] {
                Q_EMIT model->sequenceInvokeRequested(item);
            }, item.id(), this), true);
        }
    }

    m_layout->addWidget(new DividerView(2, this));
    PopupRowView::Spec prompt;
    prompt.title = QStringLiteral("Prompt…");
    prompt.systemImage = QStringLiteral("sparkles");
    if (!m_options.promptKeyWorks || m_options.promptKeyWorks())
        prompt.trailingBadge = m_options.promptKeyLabel.value_or(popupPromptKeyLabel());
    addRow(m_layout, new PopupRowView(prompt, [model] {
        Q_EMIT model->promptInputRequested();
    }, QString::fromLatin1(kPromptRowID), this), false);

    if (const std::optional<QUuid> historyID = m_model.historyItemID()) {
        m_layout->addWidget(new DividerView(2, this));
        PopupRowView::Spec remove;
        remove.title = QStringLiteral("Remove from History");
        remove.systemImage = QStringLiteral("trash");
        const QUuid id = *historyID;  // the item shown when the list was drawn
        addRow(m_layout, new PopupRowView(remove, [model, id] {
            Q_EMIT model->removeFromHistoryRequested(id);
        }, QString::fromLatin1(kRemoveRowID), this), false);
    }
    restate();
}

void ActionListView::restate() {
    const std::optional<QString>& selected = m_model.selectedRowID();
    const std::optional<QString>& armed = m_model.armedActionID();
    for (PopupRowView* r : m_rows) {
        r->setSelected(selected && r->objectName() == *selected);
        if (m_badged.contains(r))
            r->setTrailingBadge(armed && r->objectName() == *armed ? std::optional<QString>(kAuto) : std::nullopt);
    }
}
