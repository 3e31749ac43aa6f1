#include "Settings/DictionarySections.h"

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

namespace {

// A field that keeps what the user types while focused, and shows the row's stored form after.
QLineEdit* rowField(const QString& text, const QString& prompt, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setPlaceholderText(prompt);
    return field;
}

void showProblem(QLabel* label, const QMap<int, QString>& problems, int index) {
    label->setText(problems.value(index));
    label->setVisible(problems.contains(index));
}

}  // namespace

// ---- Dictionary

VocabularySectionView::VocabularySectionView(DictionaryModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    QVBoxLayout* layout = SectionText::column(this, 8);
    layout->addWidget(SectionText::caption(
        QStringLiteral("Words dictation should expect to hear — colleague names, product names, jargon, acronyms. Each one "
                       "nudges the recognizer toward your spelling when it’s unsure. Everything here stays on this "
                       "computer; nothing is uploaded to recognize your own vocabulary."),
        this));
    m_empty = SectionText::caption(QStringLiteral("No words yet. Add the terms dictation gets wrong most — or let it read "
                                                  "your clipboard history below."),
                                   this);
    layout->addWidget(m_empty);
    m_rows = new QWidget(this);
    SectionText::column(m_rows, 6);
    layout->addWidget(m_rows);
    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("Add Word"), this);
    buttons->addWidget(m_add);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_warning = SectionText::caption(QString(), this, Tone::orange);
    layout->addWidget(m_warning);
    QLabel* tip = SectionText::caption(
        QStringLiteral("A word only tilts the recognizer — it can still be missed. When a term comes out wrong the "
                       "<i>same</i> way every time, add a replacement rule below instead: the word nudges, the rule "
                       "guarantees."),
        this);
    tip->setTextFormat(Qt::RichText);
    layout->addWidget(tip);
    // The new row is where the user types next.
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_model.appendDictationWord();
        if (QLayoutItem* last = m_rows->layout()->itemAt(m_rows->layout()->count() - 1))
            if (auto* field = last->widget()->findChild<QLineEdit*>()) field->setFocus();
    });
    connect(&m_model, &DictionaryModel::changed, this, &VocabularySectionView::update);
    update();
}

void VocabularySectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) m_model.syncDictationLexicon();
}

void VocabularySectionView::update() {
    const QStringList& words = m_model.words();
    if (words.size() != m_rowCount) {
        m_rowCount = int(words.size());
        SectionText::clearRows(m_rows);
        for (int i = 0; i < m_rowCount; ++i) {
            auto* row = new QWidget(m_rows);
            QVBoxLayout* rowLayout = SectionText::column(row, 2);
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            QLineEdit* field = rowField(words[i], QStringLiteral("Word or phrase — e.g. Dravenholt"), row);
            field->setAccessibleName(QStringLiteral("Word or phrase"));
            line->addWidget(field, 1);
            QToolButton* remove = SectionText::iconButton(QStringLiteral("minus.circle"), QStringLiteral("Remove this word"), row);
            line->addWidget(remove);
            rowLayout->addLayout(line);
            QLabel* problem = SectionText::caption(QString(), row, Tone::orange);
            problem->setObjectName(QStringLiteral("problem"));
            rowLayout->addWidget(problem);
            m_rows->layout()->addWidget(row);
            connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) { m_model.setWord(i, text); });
            connect(field, &QLineEdit::editingFinished, this, [this, field, i] { field->setText(m_model.word(i)); });
            connect(remove, &QToolButton::clicked, this, [this, i] { m_model.removeDictationWord(i); });
        }
    }
    for (int i = 0; i < m_rowCount; ++i) {
        QWidget* row = m_rows->layout()->itemAt(i)->widget();
        auto* field = row->findChild<QLineEdit*>();
        if (!field->hasFocus() && field->text() != words[i]) field->setText(words[i]);
        showProblem(row->findChild<QLabel*>(QStringLiteral("problem")), m_model.wordProblems(), i);
    }
    m_empty->setVisible(words.isEmpty());
    m_add->setEnabled(m_model.canAddWord());
    m_warning->setText(m_model.sizeWarning());
    m_warning->setVisible(!m_model.sizeWarning().isEmpty());
}

// ---- Suggest from Clipboard History

SuggestionsSectionView::SuggestionsSectionView(DictionaryModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    QVBoxLayout* layout = SectionText::column(this, 8);
    layout->addWidget(SectionText::caption(
        QStringLiteral("The proper nouns you copy all day — colleague names, product names, ticket ids — are exactly the "
                       "terms dictation mangles. This reads your recent clips on this computer and offers what it finds. "
                       "Nothing is added until you pick it, and nothing leaves the machine."),
        this));
    auto* buttons = new QHBoxLayout;
    m_scan = new QPushButton(this);
    buttons->addWidget(m_scan);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_rows = new QWidget(this);
    SectionText::column(m_rows, 4);
    layout->addWidget(m_rows);
    m_nothing = SectionText::caption(QStringLiteral("Nothing new found in your recent clips."), this);
    layout->addWidget(m_nothing);
    connect(m_scan, &QPushButton::clicked, this, [this] { m_model.scanDictationSuggestions(); });
    connect(&m_model, &DictionaryModel::changed, this, &SuggestionsSectionView::update);
    update();
}

void SuggestionsSectionView::update() {
    m_scan->setText(m_model.didScanHistory() ? QStringLiteral("Scan Again") : QStringLiteral("Scan Clipboard History"));
    SectionText::clearRows(m_rows);
    for (const DictationLexicon::Suggestion& suggestion : m_model.suggestions()) {
        auto* row = new QWidget(m_rows);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QToolButton* add = SectionText::iconButton(QStringLiteral("plus.circle"),
                                      QStringLiteral("Add “") + suggestion.term + QStringLiteral("” to the dictionary"), row);
        add->setEnabled(m_model.canAddWord());
        line->addWidget(add);
        auto* term = new QLabel(suggestion.term, row);
        term->setTextFormat(Qt::PlainText);
        line->addWidget(term);
        if (suggestion.occurrences >= 2)
            line->addWidget(SectionText::caption(QStringLiteral("copied %1 times").arg(suggestion.occurrences), row));
        line->addStretch(1);
        QToolButton* dismiss = SectionText::iconButton(QStringLiteral("xmark.circle"), QStringLiteral("Not a word I dictate"), row);
        line->addWidget(dismiss);
        m_rows->layout()->addWidget(row);
        connect(add, &QToolButton::clicked, this, [this, suggestion] { m_model.addDictationSuggestion(suggestion); });
        connect(dismiss, &QToolButton::clicked, this, [this, suggestion] { m_model.dismissDictationSuggestion(suggestion); });
    }
    m_rows->setVisible(!m_model.suggestions().isEmpty());
    m_nothing->setVisible(m_model.didScanHistory() && m_model.suggestions().isEmpty());
}

// ---- Replacement Rules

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
            QLineEdit* heard = rowField(rules[i].heard, QStringLiteral("what dictation writes"), row);
            heard->setObjectName(QStringLiteral("heard"));
            heard->setAccessibleName(QStringLiteral("Heard"));
            line->addWidget(heard, 1);
            auto* arrow = new QLabel(row);
            arrow->setPixmap(SymbolIcons::pixmap(QStringLiteral("arrow.right"), 14, SectionText::color(Tone::secondary),
                                                 devicePixelRatioF()));
            line->addWidget(arrow);
            QLineEdit* written = rowField(rules[i].written, QStringLiteral("what you meant"), row);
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
        showProblem(row->findChild<QLabel*>(QStringLiteral("problem")), m_model.ruleProblems(), i);
    }
    m_empty->setVisible(rules.isEmpty());
    m_add->setEnabled(m_model.canAddRule());
}
