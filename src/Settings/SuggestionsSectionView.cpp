#include "Settings/SuggestionsSectionView.h"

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
