#include "Settings/WebhookSheet.h"

#include "Settings/ActionBuilderModel.h"
#include "Settings/DestinationPicker.h"
#include "Settings/SettingsComboBox.h"
#include "Settings/SettingsStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using ActionReview::Role;

WebhookSheet::WebhookSheet(ActionBuilderModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setWindowTitle(QStringLiteral("Send to a webhook"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    ActionDraft& view = model.draft();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* headline = new QLabel(QStringLiteral("Send to a webhook"), this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    layout->addWidget(headline);
    QLabel* explanation = SettingsStyle::captionLabel(
        QStringLiteral("Quillory POSTs the action's result to this URL. Most services (Slack, Zapier, Make, n8n) carry their "
                       "secret in the URL and accept the JSON shape below."),
        Role::secondary, this);
    // The sheet's width is fixed: give the wrapped text the height it needs there.
    explanation->setMinimumHeight(explanation->heightForWidth(kWidth - 40));
    layout->addWidget(explanation);

    m_address = new QLineEdit(view.webhookURL, this);
    m_address->setPlaceholderText(kPlaceholder);
    layout->addWidget(m_address);

    m_warningRow = new QWidget(this);
    auto* warningLayout = new QHBoxLayout(m_warningRow);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->addWidget(SettingsStyle::caption({QStringLiteral("exclamationmark.triangle"), {}, Role::orange}, m_warningRow));
    m_warning = SettingsStyle::captionLabel({}, Role::orange, m_warningRow);
    warningLayout->addWidget(m_warning, 1);
    layout->addWidget(m_warningRow);

    auto* bodyRow = new QHBoxLayout;
    bodyRow->addWidget(new QLabel(QStringLiteral("Body"), this));
    m_body = new SettingsComboBox(this);
    for (const auto& [label, raw] : DestinationPicker::webhookPresetItems()) m_body->addItem(label, raw);
    const int preset = m_body->findData(view.webhookPreset);
    m_body->setCurrentIndex(preset < 0 ? 0 : preset);
    bodyRow->addWidget(m_body, 1);
    layout->addLayout(bodyRow);

    layout->addWidget(SettingsStyle::caption(
        {QStringLiteral("lock.shield"), QStringLiteral("This sends your result over the network — use an https URL you trust."),
         Role::secondary},
        this));

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(m_address, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.draft().webhookURL = text;
        refresh();
    });
    connect(m_body, &QComboBox::activated, this,
            [this](int index) { m_model.draft().webhookPreset = m_body->itemData(index).toString(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!DestinationPicker::checkWebhook(m_model.draft().webhookURL).canSave) return;
        m_model.saveWebhook();
        accept();
    });
    // Escape and the window's close button cancel, like the button.
    connect(this, &QDialog::rejected, this, [this] { m_model.cancelWebhook(); });
    refresh();
    // Tall enough for the wrapped captions at the sheet's fixed width.
    resize(kWidth, layout->totalHeightForWidth(kWidth));
}

void WebhookSheet::refresh() {
    const DestinationPicker::WebhookCheck check = DestinationPicker::checkWebhook(m_model.draft().webhookURL);
    m_warning->setText(check.warning.value_or(QString()));
    m_warningRow->setVisible(check.warning.has_value());
    m_save->setEnabled(check.canSave);
}
