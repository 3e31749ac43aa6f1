#include "Settings/DictationStepsSectionView.h"

#include "Platform/KeyLabel.h"
#include "Popup/LineClampLabel.h"
#include "Widgets/SymbolIcons.h"
#include "Settings/BuiltInActionsModel.h"
#include "Settings/BuiltInActionsSectionView.h"
#include "Settings/DictationStepsModel.h"
#include "Settings/SectionText.h"
#include "Settings/SettingsComboBox.h"
#include "Settings/SettingsModel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

using SectionText::Tone;

namespace {

QString pasteKey() {
    const auto chord = KeyLabel::chord(QStringLiteral("cmd-v"));
    return chord ? KeyLabel::label(*chord) : QStringLiteral("Ctrl+V");
}

QLabel* heading(const QString& text, QWidget* parent) {
    QLabel* label = SectionText::caption(text.toUpper(), parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* icon(const QString& symbol, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedWidth(16);
    label->setPixmap(SymbolIcons::pixmap(symbol, 14, color, parent->devicePixelRatioF()));
    return label;
}

}  // namespace

DictationStepsSectionView::DictationStepsSectionView(SettingsModel& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_model(settings.dictationStepsEditor()) {
    QVBoxLayout* layout = SectionText::column(this, 8);
    m_switch = new QCheckBox(DictationStepsModel::kSwitchTitle, this);
    layout->addWidget(m_switch);
    layout->addWidget(SectionText::caption(
        QStringLiteral("Off: dictation ends with the save chooser (Copy, Save as Clip, Save as File), as "
                       "always. On: the checked steps below run in order on the finished transcript — the popup shows "
                       "the sequence while it runs, and Esc stops it."),
        this));
    m_saved = SectionText::caption(QString(), this);
    layout->addWidget(m_saved);
    layout->addWidget(heading(QStringLiteral("Templates"), this));
    m_templates = new QWidget(this);
    SectionText::column(m_templates, 8);
    layout->addWidget(m_templates);
    layout->addWidget(heading(QStringLiteral("Steps"), this));
    m_warning = SectionText::caption(QString(), this, Tone::orange);
    layout->addWidget(m_warning);
    m_steps = new QWidget(this);
    SectionText::column(m_steps, 6);
    layout->addWidget(m_steps);
    auto* addRow = new QHBoxLayout;
    m_add = SectionText::menuButton(QStringLiteral("Add Step"), this);
    addRow->addWidget(m_add);
    addRow->addStretch(1);
    layout->addLayout(addRow);
    m_summary = SectionText::caption(QString(), this);
    m_summary->setObjectName(QStringLiteral("summary"));
    layout->addWidget(m_summary);
    layout->addWidget(SectionText::caption(
        QStringLiteral("Actions receive the transcript (or the previous step’s result) and hand their output to the next "
                       "step. If a step fails, the rest are skipped and the save chooser opens with your transcript — "
                       "nothing is lost. A sequence that never copies or pastes also ends in the save chooser, on the "
                       "result."),
        this));
    m_paste = new QWidget(this);
    QVBoxLayout* paste = SectionText::column(m_paste, 6);
    paste->addWidget(SectionText::caption(
        QStringLiteral("Paste puts the text on the clipboard and presses %1 in the app that was active when "
                       "dictation finished (focus is handed back first if another window came forward). Requires "
                       "the X server’s XTEST and RECORD extensions.")
            .arg(pasteKey()),
        m_paste));
    auto* grantRow = new QHBoxLayout;
    m_grant = new QPushButton(QStringLiteral("Check Keyboard Access…"), m_paste);
    grantRow->addWidget(m_grant);
    grantRow->addStretch(1);
    paste->addLayout(grantRow);
    m_grantAnswer = SectionText::caption(QString(), m_paste, Tone::orange);
    paste->addWidget(m_grantAnswer);
    m_grantNote = SectionText::caption(
        QStringLiteral("Without it the Paste step stops the run — the text stays on the clipboard for a manual %1.")
            .arg(pasteKey()),
        m_paste, Tone::red);
    paste->addWidget(m_grantNote);
    layout->addWidget(m_paste);

    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { m_model.setEnabled(on); });
    connect(m_grant, &QPushButton::clicked, this, [this] { m_model.requestAccessibility(); });
    connect(&m_model, &DictationStepsModel::changed, this, &DictationStepsSectionView::update);
    update();
}

void DictationStepsSectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) m_model.load();
}

void DictationStepsSectionView::update() {
    {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(m_model.enabled());
    }
    m_saved->setText(m_model.savedAndReadyNote());
    m_saved->setVisible(!m_model.savedAndReadyNote().isEmpty());

    SectionText::clearRows(m_templates);
    const std::optional<QString> current = m_model.currentTemplateID();
    for (const DictationStepsModel::Template& t : DictationStepsModel::templates()) {
        auto* row = new QWidget(m_templates);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(icon(t.symbol, SectionText::color(Tone::secondary), row), 0, Qt::AlignTop);
        auto* text = new QWidget(row);
        QVBoxLayout* textLayout = SectionText::column(text, 2);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(6);
        nameLine->addWidget(new QLabel(t.name, text));
        if (current == t.id) {
            auto* badge = new QLabel(QStringLiteral("Current"), text);
            badge->setObjectName(QStringLiteral("current"));
            badge->setStyleSheet(QStringLiteral("QLabel { color: #6E6E73; background: rgba(120,120,128,0.12);"
                                                " border-radius: 7px; padding: 1px 5px; font-size: 9pt; }"));
            nameLine->addWidget(badge);
        }
        nameLine->addStretch(1);
        textLayout->addLayout(nameLine);
        textLayout->addWidget(SectionText::caption(t.summary, text));
        line->addWidget(text, 1);
        auto* use = new QPushButton(QStringLiteral("Use"), row);
        use->setToolTip(QStringLiteral("Replace the steps below with this template and run it after dictation"));
        line->addWidget(use, 0, Qt::AlignTop);
        connect(use, &QPushButton::clicked, this, [this, id = t.id] { m_model.applyTemplate(id); });
        m_templates->layout()->addWidget(row);
    }

    m_warning->setText(m_model.noActiveStepsWarning());
    m_warning->setVisible(!m_model.noActiveStepsWarning().isEmpty());

    SectionText::clearRows(m_steps);
    for (const DictationStepsModel::Row& r : m_model.rows()) {
        auto* row = new QWidget(m_steps);
        QVBoxLayout* rowLayout = SectionText::column(row, 6);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* check = new QCheckBox(row);
        check->setChecked(r.enabled);
        check->setToolTip(r.enabled ? QStringLiteral("Skip this step (keeps its place)") : QStringLiteral("Run this step again"));
        line->addWidget(check);
        auto* number = new QLabel(QString::number(r.position + 1) + QLatin1Char('.'), row);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSize(12);
        number->setFont(mono);
        SectionText::setTone(number, Tone::secondary);
        line->addWidget(number);
        const Tone tone = r.problem ? Tone::red : Tone::secondary;
        line->addWidget(icon(r.symbol, SectionText::color(tone), row));
        auto* label = new QLabel(r.label, row);
        label->setObjectName(QStringLiteral("label"));
        SectionText::setTone(label, r.problem ? Tone::red : r.enabled ? Tone::primary : Tone::secondary);
        line->addWidget(label);
        if (!r.subtitle.isEmpty()) line->addWidget(SectionText::caption(r.subtitle, row));
        if (r.problem) {
            // One line, cut at the end with an ellipsis; the whole text is the tooltip.
            auto* problem =
                new LineClampLabel(*r.problem, SectionText::captionFont(font()), SectionText::color(Tone::red), 1, row);
            problem->setObjectName(QStringLiteral("problem"));
            problem->setToolTip(*r.problem);
            problem->setMinimumWidth(40);
            line->addWidget(problem, 1, Qt::AlignVCenter);
        } else {
            line->addStretch(1);
        }
        if (r.actionID) {
            QToolButton* info = SectionText::iconButton(r.expanded ? QStringLiteral("info.circle.fill") : QStringLiteral("info.circle"),
                                           r.expanded ? QStringLiteral("Hide what this action does")
                                                      : QStringLiteral("Show the prompt this action runs, and make your own version"),
                                           row);
            info->setObjectName(QStringLiteral("info"));
            line->addWidget(info);
            connect(info, &QToolButton::clicked, this, [this, id = *r.actionID] { m_model.toggleDetail(id); });
        }
        QToolButton* up = SectionText::iconButton(QStringLiteral("chevron.up"), QStringLiteral("Move earlier"), row);
        up->setEnabled(r.canMoveEarlier);
        QToolButton* down = SectionText::iconButton(QStringLiteral("chevron.down"), QStringLiteral("Move later"), row);
        down->setEnabled(r.canMoveLater);
        QToolButton* remove = SectionText::iconButton(QStringLiteral("minus.circle"), QStringLiteral("Remove this step"), row);
        line->addWidget(up);
        line->addWidget(down);
        line->addWidget(remove);
        rowLayout->addLayout(line);
        if (!r.description.isEmpty()) {
            QLabel* description = SectionText::caption(r.description, row);
            description->setContentsMargins(44, 0, 0, 0);
            description->setMaximumHeight(description->fontMetrics().lineSpacing() * 3 + 4);
            rowLayout->addWidget(description);
        }
        if (r.expanded) {
            // A built-in shows its own detail, and a fork made from it remembers this step.
            const auto builtIn = r.builtIn ? BuiltInActionsModel::builtIn(r.actionID) : std::nullopt;
            QWidget* detail = nullptr;
            if (builtIn)
                detail = new BuiltInActionDetailView(m_settings.builtInActions(), *builtIn, r.position, row);
            else
                detail = SectionText::caption(QStringLiteral("This is your own action — edit its instructions in Settings → Actions."), row);
            detail->setObjectName(QStringLiteral("detail"));
            detail->setContentsMargins(44, 0, 0, 0);
            rowLayout->addWidget(detail);
        }
        m_steps->layout()->addWidget(row);
        const int position = r.position;
        connect(check, &QCheckBox::toggled, this, [this, position](bool on) { m_model.setStepEnabled(position, on); });
        connect(up, &QToolButton::clicked, this, [this, position] { m_model.moveStep(position, -1); });
        connect(down, &QToolButton::clicked, this, [this, position] { m_model.moveStep(position, 1); });
        connect(remove, &QToolButton::clicked, this, [this, position] { m_model.removeStep(position); });
    }

    QMenu* menu = m_add->menu();
    menu->clear();
    const auto items = m_model.addStepMenu();
    for (int i = 0; i < items.size(); ++i) {
        if (i == m_model.fixedMenuItems()) menu->addSeparator();
        QAction* entry = menu->addAction(QIcon(SymbolIcons::pixmap(items[i].symbol, 14, SectionText::color(Tone::secondary),
                                                                   devicePixelRatioF())),
                                         SettingsComboBox::shownLabel(items[i].title));
        entry->setToolTip(items[i].help);
        connect(entry, &QAction::triggered, this, [this, step = items[i].step] { m_model.appendStep(step); });
    }
    menu->setToolTipsVisible(true);

    m_summary->setText(m_model.summary());
    m_summary->setVisible(!m_model.summary().isEmpty());
    m_paste->setVisible(m_model.showsPasteNote());
    const bool needs = m_model.needsAccessibility();
    m_grant->setVisible(needs);
    m_grantNote->setVisible(needs);
    m_grantAnswer->setText(m_model.accessibilityAnswer());
    m_grantAnswer->setVisible(needs && !m_model.accessibilityAnswer().isEmpty());
}
