#include "Settings/ReplacementSectionView.h"

#include "Widgets/SymbolIcons.h"
#include "Settings/DictionaryModel.h"
#include "Settings/SectionText.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using SectionText::Tone;
using Side = DictionaryModel::Side;

ReplacementSectionView::ReplacementSectionView(DictionaryModel& model, QWidget* parent)
    : DictionaryListSectionView(
          model,
          {QStringLiteral("For terms dictation gets wrong the same way every time. What it heard on the left, what should be "
                          "written on the right — the substitution runs on the finished transcript, so it lands whether "
                          "you save, copy, or feed it through the steps below."),
           QStringLiteral("No rules yet. Dictate first, see what comes out wrong, then pin it here."),
           QStringLiteral("Add Rule"), QStringLiteral("Remove this rule")},
          parent) {
    column()->addWidget(SectionText::caption(
        QStringLiteral("Matching ignores case and only fires on whole words — a rule for “cat” never touches "
                       "“category”, and possessives still work. The written form is used exactly as you type it, so "
                       "“iphone → iPhone” is a valid casing fix. Rules never chain into one another."),
        this));
    addRowsWith([this] { m_model.appendDictationRule(); }, QStringLiteral("heard"));
    connect(&m_model, &DictionaryModel::changed, this, &ReplacementSectionView::update);
    update();
}

void ReplacementSectionView::update() {
    const auto& rules = m_model.rules();
    rebuildRows(
        int(rules.size()),
        [this, &rules](int i, QWidget* row, QHBoxLayout* line) {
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
            for (auto [field, side] : {std::pair{heard, Side::heard}, std::pair{written, Side::written}}) {
                connect(field, &QLineEdit::textEdited, this,
                        [this, i, side](const QString& text) { m_model.setRuleSide(i, side, text); });
                connect(field, &QLineEdit::editingFinished, this,
                        [this, field, i, side] { field->setText(m_model.ruleSide(i, side)); });
            }
        },
        [this](int i) { m_model.removeDictationRule(i); });
    refreshRows(
        [this](int i, QWidget* row) {
            for (auto [name, side] : {std::pair{"heard", Side::heard}, std::pair{"written", Side::written}}) {
                auto* field = row->findChild<QLineEdit*>(QLatin1String(name));
                if (!field->hasFocus() && field->text() != m_model.ruleSide(i, side)) field->setText(m_model.ruleSide(i, side));
            }
        },
        m_model.ruleProblems(), m_model.canAddRule());
}
