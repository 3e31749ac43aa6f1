#include "Settings/EngineSectionView.h"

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

EngineSectionView::EngineSectionView(EngineModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Preferred engine"), this));
    m_group = new QButtonGroup(this);
    int index = 0;
    for (const EngineModel::EngineChoice& choice : model.engineChoices()) {
        auto* radio = new QRadioButton(choice.label, this);
        radio->setProperty("value", choice.value);
        m_group->addButton(radio, index++);
        layout->addWidget(radio);
        if (!choice.note.isEmpty()) {
            QLabel* note = SectionText::caption(choice.note, this);
            note->setContentsMargins(24, 0, 0, 0);
            layout->addWidget(note);
        }
    }
    layout->addWidget(SectionText::caption(
        QStringLiteral("The other engine is used automatically as a fallback when the preferred one is unavailable or "
                       "fails."),
        this));
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        m_model.setPreferredEngine(m_group->button(id)->property("value").toString());
    });
    connect(&m_model, &EngineModel::changed, this, &EngineSectionView::update);
    update();
}

void EngineSectionView::update() {
    const QString value = m_model.preferredEngine();
    for (QAbstractButton* button : m_group->buttons()) {
        const QSignalBlocker blocker(button);
        button->setChecked(button->property("value").toString() == value);
    }
}
