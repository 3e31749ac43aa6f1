#include "Settings/DictionaryListSectionView.h"

#include "Settings/SectionText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using SectionText::Tone;

DictionaryListSectionView::DictionaryListSectionView(DictionaryModel& model, Texts texts, QWidget* parent)
    : QWidget(parent), m_model(model), m_texts(std::move(texts)) {
    m_column = SectionText::column(this, 8);
    m_column->addWidget(SectionText::caption(m_texts.caption, this));
    m_empty = SectionText::caption(m_texts.empty, this);
    m_column->addWidget(m_empty);
    m_rows = new QWidget(this);
    SectionText::column(m_rows, 6);
    m_column->addWidget(m_rows);
    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(m_texts.add, this);
    buttons->addWidget(m_add);
    buttons->addStretch(1);
    m_column->addLayout(buttons);
}

void DictionaryListSectionView::addRowsWith(const std::function<void()>& append, const QString& field) {
    // The new row is where the user types next.
    connect(m_add, &QPushButton::clicked, this, [this, append, field] {
        append();
        if (QLayoutItem* last = m_rows->layout()->itemAt(m_rows->layout()->count() - 1))
            if (auto* edit = last->widget()->findChild<QLineEdit*>(field)) edit->setFocus();
    });
}

void DictionaryListSectionView::rebuildRows(int count, const FillLine& fill, const std::function<void(int)>& remove) {
    if (count == m_rowCount) return;
    m_rowCount = count;
    SectionText::clearRows(m_rows);
    for (int i = 0; i < m_rowCount; ++i) {
        auto* row = new QWidget(m_rows);
        QVBoxLayout* rowLayout = SectionText::column(row, 2);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        fill(i, row, line);
        QToolButton* removeButton = SectionText::iconButton(QStringLiteral("minus.circle"), m_texts.remove, row);
        line->addWidget(removeButton);
        rowLayout->addLayout(line);
        QLabel* problem = SectionText::caption(QString(), row, Tone::orange);
        problem->setObjectName(QStringLiteral("problem"));
        rowLayout->addWidget(problem);
        m_rows->layout()->addWidget(row);
        connect(removeButton, &QToolButton::clicked, this, [remove, i] { remove(i); });
    }
}

void DictionaryListSectionView::refreshRows(const std::function<void(int, QWidget*)>& refresh,
                                            const QMap<int, QString>& problems, bool canAdd) {
    for (int i = 0; i < m_rowCount; ++i) {
        QWidget* row = m_rows->layout()->itemAt(i)->widget();
        refresh(i, row);
        SectionText::showProblem(row->findChild<QLabel*>(QStringLiteral("problem")), problems, i);
    }
    m_empty->setVisible(m_rowCount == 0);
    m_add->setEnabled(canAdd);
}
