#include "Popup/FolderInputView.h"

#include "Base/Clock.h"
#include "Base/Required.h"
#include "Base/TextUtil.h"
#include "Popup/ImageHeaderView.h"
#include "Popup/LineClampLabel.h"
#include "Widgets/WidgetStyle.h"
#include "Popup/PopupTextField.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

FolderInputView::FolderInputView(PopupModel& model, const PopupViewOptions& options, QWidget* parent)
    : PopupBlockView(model, options, parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("folder-input"));
    m_layout->setContentsMargins(4, 4, 4, 4);
    m_layout->setSpacing(6);
    PopupModel* m = &m_model;

    auto* header = new ImageHeaderView(QStringLiteral("Save image to…"), m_model.imageThumbnail, this);
    header->setContentsMargins(4, 2, 4, 0);
    m_layout->addWidget(header);

    m_field = new PopupTextField(QStringLiteral("Downloads, Desktop, ~/path…"),
                                 required(m_options.clock, "clock"), this);
    m_field->setObjectName(QStringLiteral("folder-field"));
    m_field->setText(m_model.folderQuery());
    m_field->onExit = [m] { Q_EMIT m->dismissRequested(); };
    connect(m_field, &QLineEdit::textEdited, this, [m](const QString& text) { m->setFolderQuery(text); });
    // Return submits the text as typed, blank or not.
    connect(m_field, &QLineEdit::returnPressed, this, [m] { Q_EMIT m->saveToFolderRequested(m->folderQuery()); });
    m_layout->addWidget(m_field);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    m_browse = new QPushButton(QStringLiteral("Browse…"), this);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    for (QPushButton* b : {m_browse, m_save}) {
        b->setFont(WidgetStyle::font(12));
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_browse, &QPushButton::clicked, this, [m] { Q_EMIT m->browseFolderRequested(); });
    connect(m_save, &QPushButton::clicked, this, [m] { Q_EMIT m->saveToFolderRequested(m->folderQuery()); });
    buttons->addWidget(m_browse);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    m_layout->addLayout(buttons);

    showError();
    restateButton();
}

void FolderInputView::showError() {
    const auto* phase = m_model.phase().as<PopupPhase::FolderInput>();
    const std::optional<QString> error = phase ? phase->error : std::nullopt;
    if (!error) {
        if (m_error) { m_error->hide(); m_error->deleteLater(); m_error = nullptr; }
        return;
    }
    if (!m_error) {
        m_error = new LineClampLabel(*error, WidgetStyle::caption(), WidgetStyle::red(), kErrorLines, this);
        m_error->setObjectName(QStringLiteral("folder-error"));
        m_layout->insertWidget(2, m_error);
    }
    m_error->setText(*error);
}

void FolderInputView::restateButton() {
    m_save->setEnabled(!TextUtil::trimmedSpacesAndTabs(m_model.folderQuery()).isEmpty());
}

void FolderInputView::sync(PopupModel::Field field) {
    if (field == PopupModel::Field::phase) showError();
    if (field == PopupModel::Field::folderQuery) {
        if (m_field->text() != m_model.folderQuery()) m_field->setText(m_model.folderQuery());
        restateButton();
    }
}
