#include "Settings/VocabularySectionView.h"

#include "Settings/DictionaryModel.h"
#include "Settings/SectionText.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

using SectionText::Tone;

VocabularySectionView::VocabularySectionView(DictionaryModel& model, QWidget* parent)
    : DictionaryListSectionView(
          model,
          {QStringLiteral("Words dictation should expect to hear — colleague names, product names, jargon, acronyms. Each "
                          "one nudges the recognizer toward your spelling when it’s unsure. Everything here stays on this "
                          "computer; nothing is uploaded to recognize your own vocabulary."),
           QStringLiteral("No words yet. Add the terms dictation gets wrong most — or let it read "
                          "your clipboard history below."),
           QStringLiteral("Add Word"), QStringLiteral("Remove this word")},
          parent) {
    m_warning = SectionText::caption(QString(), this, Tone::orange);
    column()->addWidget(m_warning);
    QLabel* tip = SectionText::caption(
        QStringLiteral("A word only tilts the recognizer — it can still be missed. When a term comes out wrong the "
                       "<i>same</i> way every time, add a replacement rule below instead: the word nudges, the rule "
                       "guarantees."),
        this);
    tip->setTextFormat(Qt::RichText);
    column()->addWidget(tip);
    addRowsWith([this] { m_model.appendDictationWord(); }, QString());
    connect(&m_model, &DictionaryModel::changed, this, &VocabularySectionView::update);
    update();
}

void VocabularySectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) m_model.syncDictationLexicon();
}

void VocabularySectionView::update() {
    const QStringList& words = m_model.words();
    rebuildRows(
        int(words.size()),
        [this, &words](int i, QWidget* row, QHBoxLayout* line) {
            QLineEdit* field = SectionText::rowField(words[i], QStringLiteral("Word or phrase — e.g. Dravenholt"), row);
            field->setAccessibleName(QStringLiteral("Word or phrase"));
            line->addWidget(field, 1);
            connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) { m_model.setWord(i, text); });
            connect(field, &QLineEdit::editingFinished, this, [this, field, i] { field->setText(m_model.word(i)); });
        },
        [this](int i) { m_model.removeDictationWord(i); });
    refreshRows(
        [&words](int i, QWidget* row) {
            auto* field = row->findChild<QLineEdit*>();
            if (!field->hasFocus() && field->text() != words[i]) field->setText(words[i]);
        },
        m_model.wordProblems(), m_model.canAddWord());
    m_warning->setText(m_model.sizeWarning());
    m_warning->setVisible(!m_model.sizeWarning().isEmpty());
}
