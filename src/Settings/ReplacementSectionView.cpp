#include "Settings/ReplacementSectionView.h"

#include "Widgets/SymbolIcons.h"
#include "Settings/DictionaryModel.h"
#include "Settings/SectionText.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

using SectionText::Tone;
using Side = DictionaryModel::Side;

ReplacementSectionView::ReplacementSectionView(DictionaryModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    QVBoxLayout* layout = SectionText::column(this, 8);
    layout->addWidget(SectionText::caption(
        QStringLiteral("For terms dictation gets wrong the same way every time. What it heard on the left, what should be "
                       "written on the right — the substitution runs on the finished transcript, so it lands whether "
                       "you save, copy, or feed it through the steps below."),
        this));
    m_empty = SectionText::caption(
        QStringLiteral("No rules yet. Dictate first, see what comes out wrong, then pin it here."), this);
    layout->addWidget(m_empty);
    m_rows = new QWidget(this);
    SectionText::column(m_rows, 6);
    layout->addWidget(m_rows);
    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("Add Rule"), this);
    buttons->addWidget(m_add);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(SectionText::caption(
        QStringLiteral("Matching ignores case and only fires on whole words — a rule for “cat” never touches "
                       "“category”, and possessives still work. The written form is used exactly as you type it, so "
                       "“iphone → iPhone” is a valid casing fix. Rules never chain into one another."),
        this));
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_model.appendDictationRule();
        if (QLayoutItem* last = m_rows->layout()->itemAt(m_rows->layout()->count() - 1))
            if (auto* field = last->widget()->findChild<QLineEdit*>(QStringLiteral("heard"))) field->setFocus();
    });
    connect(&m_model, &DictionaryModel::changed, this, &ReplacementSectionView::update);
    update();
}

void ReplacementSectionView::update() {
    const auto& rules = m_model.rules();
    if (rules.size() != m_rowCount) {
        m_rowCount = int(rules.size());
        SectionText::clearRows(m_rows);
        for (int i = 0; i < m_rowCount; ++i) {
            auto* row = new QWidget(m_rows);
            QVBoxLayout* rowLayout = SectionText::column(row, 2);
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            QLineEdit* heard = SectionText::rowField(rules[i].heard, QStringLiteral("what dictation writes"), row);
            heard->setObjectName(QStringLiteral("heard"));
            heard->setAccessibleName(QStringLiteral("Heard"));
            line->addWidget(heard, 1);
            auto* arrow = new QLabel(row);
            arrow->setPixmap(SymbolIcons::pixmap(QStringLiteral("arrow.right"), 14, SectionText::color(Tone::secondary),
                                                 devicePixelRatioF()));
            line->addWidget(arrow);
            QLineEdit* written = SectionText::rowField(rules[i].written, QStringLiteral("what you meant"), row);
            written->setObjectName(QStringLiteral("written"));
            written->setAccessibleName(QStringLiteral("Written"));
            line->addWidget(written, 1);
            QToolButton* remove = SectionText::iconButton(QStringLiteral("minus.circle"), QStringLiteral("Remove this rule"), row);
            line->addWidget(remove);
            rowLayout->addLayout(line);
            QLabel* problem = SectionText::caption(QString(), row, Tone::orange);
            problem->setObjectName(QStringLiteral("problem"));
            rowLayout->addWidget(problem);
            m_rows->layout()->addWidget(row);
            for (auto [field, side] : {std::pair{heard, Side::heard}, std::pair{written, Side::written}}) {
                connect(field, &QLineEdit::textEdited, this,
                        [this, i, side](const QString& text) { m_model.setRuleSide(i, side, text); });
                connect(field, &QLineEdit::editingFinished, this,
                        [this, field, i, side] { field->setText(m_model.ruleSide(i, side)); });
            }
            connect(remove, &QToolButton::clicked, this, [this, i] { m_model.removeDictationRule(i); });
        }
    }
    for (int i = 0; i < m_rowCount; ++i) {
        QWidget* row = m_rows->layout()->itemAt(i)->widget();
        for (auto [name, side] : {std::pair{"heard", Side::heard}, std::pair{"written", Side::written}}) {
            auto* field = row->findChild<QLineEdit*>(QLatin1String(name));
            if (!field->hasFocus() && field->text() != m_model.ruleSide(i, side)) field->setText(m_model.ruleSide(i, side));
        }
        SectionText::showProblem(row->findChild<QLabel*>(QStringLiteral("problem")), m_model.ruleProblems(), i);
    }
    m_empty->setVisible(rules.isEmpty());
    m_add->setEnabled(m_model.canAddRule());
}
