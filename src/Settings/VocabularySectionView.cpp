#include "Settings/VocabularySectionView.h"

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
            QLineEdit* field = SectionText::rowField(words[i], QStringLiteral("Word or phrase — e.g. Dravenholt"), row);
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
        SectionText::showProblem(row->findChild<QLabel*>(QStringLiteral("problem")), m_model.wordProblems(), i);
    }
    m_empty->setVisible(words.isEmpty());
    m_add->setEnabled(m_model.canAddWord());
    m_warning->setText(m_model.sizeWarning());
    m_warning->setVisible(!m_model.sizeWarning().isEmpty());
}
