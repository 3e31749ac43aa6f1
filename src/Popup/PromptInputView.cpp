#include "Popup/PromptInputView.h"

#include "Base/Clock.h"
#include "Base/Required.h"
#include "Base/TextUtil.h"
#include "Widgets/WidgetStyle.h"
#include "Popup/PopupTextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PromptInputView::PromptInputView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent) {
    setObjectName(QStringLiteral("prompt-input"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(6);
    PopupModel* m = &m_model;

    auto* heading = WidgetStyle::label(QStringLiteral("Prompt on the copied text"), WidgetStyle::font(12),
                                      WidgetStyle::secondary(), this);
    heading->setContentsMargins(4, 2, 4, 0);
    layout->addWidget(heading);

    m_field = new PopupTextField(QStringLiteral("Ask a question or give an instruction…"),
                                 required(m_options.clock, "clock"), this);
    m_field->setObjectName(QStringLiteral("prompt-field"));
    m_field->setText(m_model.promptQuery());
    m_field->onExit = [m] { Q_EMIT m->dismissRequested(); };
    connect(m_field, &QLineEdit::textEdited, this, [m](const QString& text) { m->setPromptQuery(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [m] { Q_EMIT m->promptRunRequested(m->promptQuery()); });
    layout->addWidget(m_field);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_run = new QPushButton(QStringLiteral("Run"), this);
    m_run->setFont(WidgetStyle::font(12));
    m_run->setAutoDefault(false);
    m_run->setFocusPolicy(Qt::NoFocus);
    connect(m_run, &QPushButton::clicked, this, [m] { Q_EMIT m->promptRunRequested(m->promptQuery()); });
    buttons->addWidget(m_run);
    layout->addLayout(buttons);
    restateButton();
}

void PromptInputView::restateButton() {
    m_run->setEnabled(!TextUtil::trimmedWhitespaceAndNewlines(m_model.promptQuery()).isEmpty());
}

void PromptInputView::sync(PopupModel::Field field) {
    if (field != PopupModel::Field::promptQuery) return;
    if (m_field->text() != m_model.promptQuery()) m_field->setText(m_model.promptQuery());
    restateButton();
}
