#include "Settings/LocalModelSectionView.h"

#include "Providers/OllamaProvider.h"
#include "Settings/EngineModel.h"
#include "Settings/SectionText.h"
#include "Settings/SettingsComboBox.h"
#include <QButtonGroup>
#include <QComboBox>
#include "Platform/Workspace.h"
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

using SectionText::Tone;

LocalModelSectionView::LocalModelSectionView(EngineModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* row = SectionText::labelledRow(QStringLiteral("Status"), layout, this);
    row->addStretch(1);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setFixedWidth(110);
    m_progress->setTextVisible(false);
    row->addWidget(m_progress);
    row->addSpacing(8);
    m_percent = SectionText::caption(QString(), this);
    m_percent->setWordWrap(false);
    row->addWidget(m_percent);
    m_status = SectionText::caption(QString(), this);
    m_status->setObjectName(QStringLiteral("localModelStatus"));
    m_status->setMaximumWidth(380);
    row->addWidget(m_status);
    m_unavailable = SectionText::caption(QString(), this, Tone::orange);
    layout->addWidget(m_unavailable);
    auto* buttonRow = new QHBoxLayout;
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("localModelButton"));
    buttonRow->addWidget(m_button);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    layout->addWidget(SectionText::caption(EngineModel::localModelCaption(), this));
    connect(m_button, &QPushButton::clicked, this, [this] { m_model.pressLocalModelButton(); });
    connect(&m_model, &EngineModel::changed, this, &LocalModelSectionView::update);
    update();
}

void LocalModelSectionView::update() {
    const MLXModelStore::State state = m_model.localModelState();
    const bool downloading = state.kind == MLXModelStore::State::Kind::Downloading;
    m_progress->setVisible(downloading);
    m_percent->setVisible(downloading);
    m_status->setVisible(!downloading);
    m_progress->setValue(state.percent);
    m_percent->setText(m_model.localModelStatusText());
    // Only a failure's sentence may need a second line.
    m_status->setWordWrap(state.kind == MLXModelStore::State::Kind::Failed);
    switch (state.kind) {
    case MLXModelStore::State::Kind::Failed:
        m_status->setText(SectionText::dotted(m_model.localModelStatusText()));
        SectionText::setTone(m_status, Tone::red);
        break;
    case MLXModelStore::State::Kind::Ready:
        m_status->setText(SectionText::dotted(m_model.localModelStatusText()));
        SectionText::setTone(m_status, Tone::green);
        break;
    default:
        m_status->setText(m_model.localModelStatusText());
        SectionText::setTone(m_status, Tone::secondary);
    }
    const std::optional<QString> reason = m_model.localModelUnavailableReason();
    m_unavailable->setText(reason.value_or(QString()));
    m_unavailable->setVisible(reason.has_value());
    m_button->setText(m_model.localModelButtonTitle());
}
