#include "Settings/OllamaSectionView.h"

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

namespace {

// A line of state beside a row's button: it takes the row's free width, so a short one stays on
// one line, and it ends at the button.
QLabel* stateBeside(QHBoxLayout* row, const QString& objectName, QWidget* parent) {
    QLabel* line = SectionText::caption(QString(), parent);
    line->setObjectName(objectName);
    line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(line, 1);
    return line;
}

// The command on a rounded box, and its "Copy" button.
QWidget* pullHint(EngineModel& model, QWidget* parent) {
    auto* hint = new QWidget(parent);
    auto* row = new QHBoxLayout(hint);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* command = new QLabel(EngineModel::kPullCommand, hint);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    command->setFont(mono);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setStyleSheet(QStringLiteral("QLabel { background: rgba(120,120,128,0.12); border-radius: 4px;"
                                          " padding: 3px 6px; }"));
    row->addWidget(command);
    auto* copy = new QPushButton(QStringLiteral("Copy"), hint);
    copy->setObjectName(QStringLiteral("copyPullCommand"));
    QObject::connect(copy, &QPushButton::clicked, hint, [&model] { model.copyPullCommand(); });
    row->addWidget(copy);
    row->addStretch(1);
    return hint;
}

}  // namespace

OllamaSectionView::OllamaSectionView(EngineModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    QHBoxLayout* hostRow = SectionText::labelledRow(QStringLiteral("Host"), layout, this);
    m_host = new QLineEdit(model.host(), this);
    m_host->setPlaceholderText(OllamaProvider::defaultHost());
    hostRow->addWidget(m_host, 1);
    m_hostNote = SectionText::caption(QString(), this, Tone::orange);
    layout->addWidget(m_hostNote);
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setHost(text); });
    connect(m_host, &QLineEdit::returnPressed, this, [this] { m_model.refresh(); });

    QHBoxLayout* statusRow = SectionText::labelledRow(QStringLiteral("Status"), layout, this);
    m_status = stateBeside(statusRow, QStringLiteral("ollamaStatus"), this);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    statusRow->addWidget(m_refresh);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model.refresh(); });

    m_onboarding = new QWidget(this);
    new QVBoxLayout(m_onboarding);
    m_onboarding->layout()->setContentsMargins(0, 0, 0, 0);
    m_onboarding->layout()->setSpacing(8);
    layout->addWidget(m_onboarding);

    QHBoxLayout* modelRow = SectionText::labelledRow(QStringLiteral("Model"), layout, this);
    m_picker = new SettingsComboBox(this);
    modelRow->addWidget(m_picker, 1);
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_model.setSelectedModel(m_picker->itemData(index).toString());
    });
    m_warning = SectionText::caption(QString(), this, Tone::orange);
    layout->addWidget(m_warning);

    QHBoxLayout* testRow = SectionText::labelledRow(QStringLiteral("Test"), layout, this);
    m_testLine = stateBeside(testRow, QStringLiteral("testResult"), this);
    m_runTest = new QPushButton(QStringLiteral("Run Test"), this);
    testRow->addWidget(m_runTest);
    connect(m_runTest, &QPushButton::clicked, this, [this] { m_model.runTest(); });

    connect(&m_model, &EngineModel::changed, this, &OllamaSectionView::update);
    update();
}

void OllamaSectionView::rebuildOnboarding() {
    const EngineModel::Onboarding kind = m_model.onboarding();
    if (int(kind) == m_onboardingShown) return;
    m_onboardingShown = int(kind);
    auto* layout = static_cast<QVBoxLayout*>(m_onboarding->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_onboarding->setVisible(kind != EngineModel::Onboarding::none);
    if (kind == EngineModel::Onboarding::noModels) {
        layout->addWidget(SectionText::caption(
            QStringLiteral("Ollama is running but no models are installed yet. Pull one in a terminal, then click Refresh:"),
            m_onboarding));
        layout->addWidget(pullHint(m_model, m_onboarding));
    } else if (kind == EngineModel::Onboarding::notDetected) {
        layout->addWidget(SectionText::caption(
            QStringLiteral("Ollama not detected. Ollama is a free app that runs open-source AI models privately on your "
                           "computer — Quillory can use it as a local engine alongside its built-in local model."),
            m_onboarding));
        auto* link = new QPushButton(QStringLiteral("Download Ollama for Linux →"), m_onboarding);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; text-align: left; }"));
        connect(link, &QPushButton::clicked, this,
                [this] { m_model.workspace().open(QUrl(EngineModel::kOllamaDownloadURL)); });
        layout->addWidget(link, 0, Qt::AlignLeft);
        auto* steps = new QWidget(m_onboarding);
        auto* stepsLayout = new QVBoxLayout(steps);
        stepsLayout->setContentsMargins(0, 0, 0, 0);
        stepsLayout->setSpacing(3);
        stepsLayout->addWidget(SectionText::caption(
            QStringLiteral("1.  Install and open Ollama (it runs in the background)."), steps));
        stepsLayout->addWidget(SectionText::caption(
            QStringLiteral("2.  Pull a model in a terminal — this one works well with Quillory:"), steps));
        layout->addWidget(steps);
        layout->addWidget(pullHint(m_model, m_onboarding));
        layout->addWidget(SectionText::caption(QStringLiteral("3.  Click Refresh above."), m_onboarding));
    }
}

void OllamaSectionView::update() {
    if (!m_host->hasFocus() && m_host->text() != m_model.host()) m_host->setText(m_model.host());
    const QString note = m_model.hostNote();
    m_hostNote->setText(note);
    m_hostNote->setVisible(!note.isEmpty());

    const EngineModel::ConnectionState state = m_model.connectionState();
    const bool dotted = state == EngineModel::ConnectionState::connected || state == EngineModel::ConnectionState::failed;
    m_status->setText(dotted ? SectionText::dotted(m_model.statusText()) : m_model.statusText());
    m_status->setWordWrap(state == EngineModel::ConnectionState::failed);
    SectionText::setTone(m_status, state == EngineModel::ConnectionState::connected ? Tone::green
                                   : state == EngineModel::ConnectionState::failed  ? Tone::red
                                                                                     : Tone::secondary);
    rebuildOnboarding();

    {
        const QSignalBlocker blocker(m_picker);
        m_picker->clear();
        const QString selected = m_model.selectedModel();
        for (const EngineModel::ModelEntry& entry : m_model.modelEntries()) {
            m_picker->addItem(entry.label, entry.value);
            if (entry.value == selected) m_picker->setCurrentIndex(m_picker->count() - 1);
        }
    }
    const QString warning = m_model.thinkingWarning();
    m_warning->setText(warning);
    m_warning->setVisible(!warning.isEmpty());

    if (m_model.testing()) {
        m_testLine->setText(QStringLiteral("Translating a test sentence…"));
        SectionText::setTone(m_testLine, Tone::secondary);
    } else {
        m_testLine->setText(m_model.testResultText());
        const auto result = m_model.testResult();
        SectionText::setTone(m_testLine, result && result->success ? Tone::green : Tone::red);
    }
    m_runTest->setVisible(!m_model.testing());
    m_runTest->setEnabled(m_model.canRunTest());
}
