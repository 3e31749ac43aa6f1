#include "Settings/AIToolsSectionView.h"

#include "Widgets/SymbolIcons.h"
#include "Settings/AIToolsModel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using SectionText::Tone;

namespace {

void showLine(QLabel* label, const AIToolsModel::Line& line) {
    // The symbol stands in front of the text as a coloured mark.
    const QString mark = line.symbol == QStringLiteral("checkmark.circle.fill") ? QStringLiteral("✔ ")
                         : line.symbol.isEmpty()                                ? QString()
                                                                                : QStringLiteral("⬆ ");
    label->setText(mark + line.text);
    SectionText::setTone(label, line.tone);
}

QPushButton* installButton(const QString& symbol, QWidget* parent) {
    auto* button = new QPushButton(parent);
    if (SymbolIcons::isKnown(symbol))
        button->setIcon(QIcon(SymbolIcons::pixmap(symbol, 14, QColor(0x0A, 0x64, 0xD8), parent->devicePixelRatioF())));
    button->setDefault(true);
    return button;
}

QHBoxLayout* labelledRow(const QString& title, QVBoxLayout* into, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title, parent));
    row->addStretch(1);
    into->addLayout(row);
    return row;
}

}  // namespace

AIToolsSectionView::AIToolsSectionView(AIToolsModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_switch = new QCheckBox(AIToolsModel::kSwitchTitle, this);
    layout->addWidget(m_switch);
    m_problem = SectionText::caption(QString(), this, Tone::red);
    m_problem->setObjectName(QStringLiteral("serverProblem"));
    layout->addWidget(m_problem);
    layout->addWidget(SectionText::caption(AIToolsModel::description(), this));

    m_details = new QWidget(this);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 4, 0, 0);
    details->setSpacing(6);
    m_tokenPlace = SectionText::caption(QString(), m_details);
    m_tokenPlace->setObjectName(QStringLiteral("tokenPlace"));
    details->addWidget(m_tokenPlace);
    m_claudeButton = installButton(QStringLiteral("puzzlepiece.extension.fill"), m_details);
    labelledRow(QStringLiteral("Claude Desktop"), details, m_details)->addWidget(m_claudeButton);
    m_claudeStatus = SectionText::caption(QString(), m_details);
    details->addWidget(m_claudeStatus);
    m_claudeError = SectionText::caption(QString(), m_details, Tone::orange);
    details->addWidget(m_claudeError);
    m_zentokButton = installButton(QStringLiteral("app.connected.to.app.below.fill"), m_details);
    labelledRow(QStringLiteral("Zentok"), details, m_details)->addWidget(m_zentokButton);
    m_zentokStatus = SectionText::caption(QString(), m_details);
    details->addWidget(m_zentokStatus);
    m_zentokError = SectionText::caption(QString(), m_details, Tone::orange);
    details->addWidget(m_zentokError);

    m_disclosure = new QToolButton(m_details);
    m_disclosure->setText(QStringLiteral("Manual setup (other clients / config file)"));
    m_disclosure->setCheckable(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setAutoRaise(true);
    details->addWidget(m_disclosure);
    m_manual = new QWidget(m_details);
    auto* manual = new QVBoxLayout(m_manual);
    manual->setContentsMargins(16, 0, 0, 0);
    manual->setSpacing(8);
    QLabel* guide = SectionText::caption(AIToolsModel::manualSetupText(), m_manual);
    guide->setTextInteractionFlags(Qt::TextSelectableByMouse);
    manual->addWidget(guide);
    m_snippet = new QPlainTextEdit(m_model.configSnippet(), m_manual);
    m_snippet->setReadOnly(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 0.88);
    m_snippet->setFont(mono);
    m_snippet->setFixedHeight(QFontMetrics(mono).lineSpacing() * (m_model.configSnippet().count(QLatin1Char('\n')) + 2) + 16);
    m_snippet->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 6px; padding: 8px; color: #6E6E73; }"));
    manual->addWidget(m_snippet);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_copy = new QPushButton(m_manual);
    m_regenerate = new QPushButton(QStringLiteral("Regenerate token"), m_manual);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_regenerate);
    buttons->addStretch(1);
    manual->addLayout(buttons);
    m_tokenProblem = SectionText::caption(QString(), m_manual, Tone::red);
    m_tokenProblem->setObjectName(QStringLiteral("tokenProblem"));
    m_tokenProblem->hide();
    manual->addWidget(m_tokenProblem);
    m_manual->hide();
    details->addWidget(m_manual);
    layout->addWidget(m_details);

    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { m_model.setEnabled(on); });
    connect(m_claudeButton, &QPushButton::clicked, this, [this] { m_model.installInClaude(); });
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_manual->setVisible(open);
    });
    connect(m_copy, &QPushButton::clicked, this, [this] { m_model.copyConfig(); });
    connect(m_regenerate, &QPushButton::clicked, this, [this] { m_model.regenerateToken(); });
    connect(&m_model, &AIToolsModel::changed, this, &AIToolsSectionView::update);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) m_model.rescan();
        });
    update();
}

void AIToolsSectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.rescan();
}

void AIToolsSectionView::update() {
    {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(m_model.enabled());
    }
    const QString problem = m_model.serverProblem();
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    const QString tokenProblem = m_model.tokenProblem();
    m_tokenProblem->setText(tokenProblem);
    m_tokenProblem->setVisible(!tokenProblem.isEmpty());
    m_details->setVisible(m_model.enabled());
    const QString place = m_model.tokenPlace();
    m_tokenPlace->setText(place);
    m_tokenPlace->setVisible(!place.isEmpty());

    m_claudeButton->setText(m_model.claudeButtonTitle());
    m_claudeButton->setEnabled(!m_model.installing());
    showLine(m_claudeStatus, m_model.claudeStatus());
    m_claudeError->setText(m_model.extensionError().value_or(QString()));
    m_claudeError->setVisible(m_model.extensionError().has_value());
    m_zentokButton->setText(m_model.zentokButtonTitle());
    m_zentokButton->setEnabled(m_model.zentokButtonEnabled());
    showLine(m_zentokStatus, m_model.zentokStatus());
    m_zentokError->setText(m_model.zentokExtensionError().value_or(QString()));
    m_zentokError->setVisible(m_model.zentokExtensionError().has_value());

    m_copy->setText(m_model.configCopied() ? QStringLiteral("Copied") : QStringLiteral("Copy config"));
    m_copy->setIcon(QIcon(SymbolIcons::pixmap(m_model.configCopied() ? QStringLiteral("checkmark")
                                                                      : QStringLiteral("doc.on.doc"),
                                              14, palette().color(QPalette::ButtonText), devicePixelRatioF())));
}
