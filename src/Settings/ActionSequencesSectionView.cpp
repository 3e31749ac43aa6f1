#include "Settings/ActionSequencesSectionView.h"

#include "Widgets/SymbolIcons.h"
#include "Settings/SectionText.h"
#include "Settings/SettingsComboBox.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using Tone = ActionSequencesModel::Tone;

namespace {

SectionText::Tone textTone(Tone tone) {
    switch (tone) {
    case Tone::primary: return SectionText::Tone::primary;
    case Tone::orange: return SectionText::Tone::orange;
    case Tone::red: return SectionText::Tone::red;
    case Tone::secondary: break;
    }
    return SectionText::Tone::secondary;
}

QLabel* symbolLabel(const QString& symbol, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedWidth(16);
    label->setPixmap(SymbolIcons::pixmap(symbol, 14, SectionText::color(SectionText::Tone::secondary),
                                         parent->devicePixelRatioF()));
    return label;
}

constexpr int kStepIndent = 24;

}  // namespace

ActionSequencesSectionView::ActionSequencesSectionView(SettingsModel& settings, ActionSequenceStore& sequences,
                                                       CustomActionStore& customActions, Workspace& workspace,
                                                       QWidget* parent)
    : QWidget(parent), m_model(settings, sequences, customActions, workspace) {
    QVBoxLayout* layout = SectionText::column(this, 8);
    layout->addWidget(SectionText::caption(ActionSequencesModel::kHelp, this));

    auto* list = new QWidget(this);
    m_editorList = SectionText::column(list, 10);
    layout->addWidget(list);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_newName = new QLineEdit(m_model.newSequenceName(), this);
    m_newName->setObjectName(QStringLiteral("newSequenceName"));
    m_newName->setPlaceholderText(QStringLiteral("New sequence name"));
    m_newName->setMaximumWidth(220);
    m_add = new QPushButton(QStringLiteral("Add Sequence"), this);
    addRow->addWidget(m_newName, 1);
    addRow->addWidget(m_add);
    addRow->addStretch(1);
    layout->addLayout(addRow);

    m_saveFailed = SectionText::caption(QString(), this, SectionText::Tone::red);
    m_saveFailed->setObjectName(QStringLiteral("saveFailed"));
    layout->addWidget(m_saveFailed);

    connect(m_newName, &QLineEdit::textEdited, &m_model, &ActionSequencesModel::setNewSequenceName);
    connect(m_newName, &QLineEdit::returnPressed, &m_model, &ActionSequencesModel::addSequenceFromField);
    connect(m_add, &QPushButton::clicked, &m_model, &ActionSequencesModel::addSequenceFromField);
    connect(&m_model, &ActionSequencesModel::changed, this, &ActionSequencesSectionView::update);
    connect(&m_model, &ActionSequencesModel::pendingDeleteChanged, this, &ActionSequencesSectionView::followPendingDelete);
    update();
}

QList<QWidget*> ActionSequencesSectionView::editorWidgets() const {
    QList<QWidget*> list;
    for (int i = 0; i < m_editorList->count(); ++i)
        if (QWidget* w = m_editorList->itemAt(i)->widget()) list.append(w);
    return list;
}

ActionSequencesSectionView::EditorWidgets ActionSequencesSectionView::makeEditor(const QUuid& id) {
    EditorWidgets w;
    w.block = new QWidget(this);
    w.block->setObjectName(QStringLiteral("sequence"));
    QVBoxLayout* column = SectionText::column(w.block, 6);
    column->setContentsMargins(0, 2, 0, 2);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(symbolLabel(QStringLiteral("list.number"), w.block));
    w.name = new QLineEdit(w.block);
    w.name->setObjectName(QStringLiteral("name"));
    w.name->setFrame(false);
    w.name->setPlaceholderText(QStringLiteral("Name"));
    QFont font = w.name->font();
    font.setWeight(QFont::Medium);
    w.name->setFont(font);
    header->addWidget(w.name, 1);
    QToolButton* trash = SectionText::iconButton(QStringLiteral("trash"), QStringLiteral("Delete this sequence"), w.block);
    trash->setObjectName(QStringLiteral("trash"));
    header->addWidget(trash);
    column->addLayout(header);

    w.steps = new QWidget(w.block);
    SectionText::column(w.steps, 4)->setContentsMargins(kStepIndent, 0, 0, 0);
    column->addWidget(w.steps);

    auto* addLine = new QHBoxLayout;
    addLine->setContentsMargins(kStepIndent, 0, 0, 0);
    w.addStep = SectionText::menuButton(QStringLiteral("Add Step"), w.block);
    w.addStep->setObjectName(QStringLiteral("addStep"));
    w.addStep->setFont(SectionText::captionFont(w.addStep->font()));
    addLine->addWidget(w.addStep);
    addLine->addStretch(1);
    column->addLayout(addLine);

    w.status = SectionText::caption(QString(), w.block);
    w.status->setObjectName(QStringLiteral("status"));
    w.status->setContentsMargins(kStepIndent, 0, 0, 0);
    column->addWidget(w.status);

    connect(w.name, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        for (const ActionSequencesModel::Editor& e : m_model.editors())
            if (e.sequence.id == id) return m_model.renameSequence(e.sequence, text);
    });
    connect(trash, &QToolButton::clicked, this, [this, id] {
        for (const ActionSequencesModel::Editor& e : m_model.editors())
            if (e.sequence.id == id) return m_model.requestDelete(e.sequence);
    });
    return w;
}

QWidget* ActionSequencesSectionView::makeStepRow(const ActionSequence& sequence, const ActionSequencesModel::StepRow& r,
                                             QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("step"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* number = new QLabel(r.number, row);
    number->setObjectName(QStringLiteral("number"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    number->setFont(mono);
    SectionText::setTone(number, SectionText::Tone::secondary);
    line->addWidget(number);
    line->addWidget(symbolLabel(r.symbol, row));
    auto* title = new QLabel(r.title, row);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    SectionText::setTone(title, textTone(r.titleTone));
    line->addWidget(title);
    if (!r.badge.isEmpty()) {
        auto* badge = new QLabel(r.badge, row);
        badge->setObjectName(QStringLiteral("badge"));
        badge->setTextFormat(Qt::PlainText);
        badge->setToolTip(ActionSequencesModel::kBadgeTip);
        badge->setStyleSheet(QStringLiteral("QLabel { color: #6E6E73; background: rgba(120,120,128,0.12);"
                                            " border-radius: 7px; padding: 1px 5px; font-size: 9pt; font-weight: 600; }"));
        line->addWidget(badge);
    }
    line->addStretch(1);
    QToolButton* up = SectionText::iconButton(QStringLiteral("chevron.up"), QStringLiteral("Move earlier"), row);
    up->setObjectName(QStringLiteral("up"));
    up->setEnabled(r.canMoveEarlier);
    QToolButton* down = SectionText::iconButton(QStringLiteral("chevron.down"), QStringLiteral("Move later"), row);
    down->setObjectName(QStringLiteral("down"));
    down->setEnabled(r.canMoveLater);
    QToolButton* remove = SectionText::iconButton(QStringLiteral("minus.circle"), QStringLiteral("Remove this step"), row);
    remove->setObjectName(QStringLiteral("remove"));
    line->addWidget(up);
    line->addWidget(down);
    line->addWidget(remove);
    // Each edit starts from the sequence this row was drawn from; a stale row does nothing.
    const int position = r.position;
    connect(up, &QToolButton::clicked, this, [this, sequence, position] { m_model.moveSequenceStep(sequence, position, -1); });
    connect(down, &QToolButton::clicked, this, [this, sequence, position] { m_model.moveSequenceStep(sequence, position, 1); });
    connect(remove, &QToolButton::clicked, this, [this, sequence, position] { m_model.removeSequenceStep(sequence, position); });
    return row;
}

void ActionSequencesSectionView::fillEditor(EditorWidgets& w, const ActionSequencesModel::Editor& editor,
                                        const QList<TextAction>& choices) {
    const QString name = m_model.sequenceName(editor.sequence);
    if (w.name->text() != name) {
        const QSignalBlocker blocker(w.name);
        w.name->setText(name);
    }
    SectionText::clearRows(w.steps);
    for (const ActionSequencesModel::StepRow& r : editor.steps)
        w.steps->layout()->addWidget(makeStepRow(editor.sequence, r, w.steps));

    QMenu* menu = w.addStep->menu();
    menu->clear();
    for (const TextAction& action : choices) {
        QAction* entry = menu->addAction(
            QIcon(SymbolIcons::pixmap(action.systemImage, 14, SectionText::color(SectionText::Tone::secondary),
                                      devicePixelRatioF())),
            SettingsComboBox::shownLabel(action.title));
        connect(entry, &QAction::triggered, this,
                [this, sequence = editor.sequence, id = action.id] { m_model.addSequenceStep(sequence, id); });
    }

    w.status->setText(editor.status);
    SectionText::setTone(w.status, textTone(editor.statusTone));
}

void ActionSequencesSectionView::update() {
    const QList<ActionSequencesModel::Editor> editors = m_model.editors();
    const QList<TextAction> choices = m_model.stepChoices();

    for (QWidget* extra : std::as_const(m_extraBlocks)) {
        extra->hide();
        extra->deleteLater();
    }
    m_extraBlocks.clear();
    QHash<QUuid, EditorWidgets> kept;
    while (QLayoutItem* item = m_editorList->takeAt(0)) delete item;
    for (const ActionSequencesModel::Editor& editor : editors) {
        const QUuid id = editor.sequence.id;
        // A repeated id (a hand-edited file) gets a block of its own, drawn afresh each time.
        const bool repeated = kept.contains(id);
        EditorWidgets w = !repeated && m_editors.contains(id) ? m_editors.take(id) : makeEditor(id);
        fillEditor(w, editor, choices);
        m_editorList->addWidget(w.block);
        w.block->show();
        if (repeated)
            m_extraBlocks.append(w.block);
        else
            kept.insert(id, w);
    }
    for (const EditorWidgets& gone : std::as_const(m_editors)) {
        gone.block->hide();
        gone.block->deleteLater();
    }
    m_editors = kept;

    if (m_newName->text() != m_model.newSequenceName()) {
        const QSignalBlocker blocker(m_newName);
        m_newName->setText(m_model.newSequenceName());
    }
    m_add->setEnabled(m_model.canAddSequence());
    const std::optional<QString> failure = m_model.saveFailure();
    m_saveFailed->setText(failure.value_or(QString()));
    m_saveFailed->setVisible(failure.has_value());
}

QMessageBox* ActionSequencesSectionView::openConfirmation() const { return m_confirmation.data(); }

void ActionSequencesSectionView::followPendingDelete() {
    if (!m_model.pendingDelete()) {
        if (m_confirmation) m_confirmation->close();
        return;
    }
    if (m_confirmation) return;
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("deleteSequence"));
    box->setIcon(QMessageBox::Warning);
    box->setText(m_model.deleteTitle());
    box->setInformativeText(m_model.deleteMessage());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    // "Delete" removes; any other way out leaves everything as it was.
    connect(box, &QMessageBox::finished, &m_model, [this, box, remove] {
        if (box->clickedButton() == remove)
            m_model.confirmDelete();
        else
            m_model.dismissDelete();
    });
    m_confirmation = box;
    // open(): the window keeps running, so copies still show the popup meanwhile.
    box->open();
}
