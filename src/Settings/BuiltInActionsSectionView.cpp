#include "Settings/BuiltInActionsSectionView.h"

#include "Settings/SettingsModel.h"

#include "Widgets/SymbolIcons.h"
#include "Settings/BuiltInActionsModel.h"
#include "Settings/SectionText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using SectionText::Tone;

namespace {

QLabel* symbol(const QString& name, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolIcons::pixmap(name, size, SectionText::color(Tone::secondary), parent->devicePixelRatioF()));
    label->setFixedWidth(16);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

QLabel* badge(QWidget* parent) {
    auto* label = new QLabel(BuiltInActionsModel::kNoAIBadge, parent);
    label->setObjectName(QStringLiteral("noAI"));
    QFont font = label->font();
    font.setPixelSize(9);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setToolTip(BuiltInActionsModel::kNoAITip);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setStyleSheet(QStringLiteral("QLabel#noAI { background: rgba(128,128,128,0.18); border-radius: 6px;"
                                        " padding: 1px 5px; color: #6E6E73; }"));
    return label;
}

}  // namespace

// ---- the detail

BuiltInActionDetailView::BuiltInActionDetailView(BuiltInActionsModel& model, const TextAction& action,
                                         std::optional<int> forkStepIndex, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("builtInDetail"));
    const BuiltInActionsModel::Detail detail = BuiltInActionsModel::detail(action);
    QVBoxLayout* layout = SectionText::column(this, 8);

    if (!detail.notes.isEmpty()) {
        auto* notes = new QWidget(this);
        QVBoxLayout* lines = SectionText::column(notes, 4);
        for (const QString& note : detail.notes) {
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            line->addWidget(SectionText::caption(QStringLiteral("•"), notes), 0, Qt::AlignTop);
            line->addWidget(SectionText::caption(note, notes), 1);
            lines->addLayout(line);
        }
        layout->addWidget(notes);
    }

    if (detail.prompt) {
        auto* header = new QHBoxLayout;
        QLabel* title = SectionText::caption(BuiltInActionsModel::kPromptHeader, this);
        QFont bold = title->font();
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        header->addWidget(title, 1);
        QToolButton* copy = SectionText::iconButton(QStringLiteral("doc.on.doc"), BuiltInActionsModel::kCopyTip, this);
        copy->setObjectName(QStringLiteral("copyPrompt"));
        connect(copy, &QToolButton::clicked, this, [&model, action] { model.copyPrompt(action); });
        header->addWidget(copy);
        layout->addLayout(header);

        auto* prompt = new QPlainTextEdit(*detail.prompt, this);
        prompt->setObjectName(QStringLiteral("prompt"));
        prompt->setReadOnly(true);
        prompt->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        prompt->setFont(mono);
        prompt->document()->setDocumentMargin(8);
        prompt->setFixedHeight(120);
        prompt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        prompt->setStyleSheet(QStringLiteral("QPlainTextEdit#prompt { background: rgba(128,128,128,0.10); border: none;"
                                             " border-radius: 6px; }"));
        layout->addWidget(prompt);
        QLabel* note = SectionText::caption(BuiltInActionsModel::kPlaceholderNote, this);
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, QColor(0x6E, 0x6E, 0x73, 0xA0));  // the tertiary colour
        note->setPalette(palette);
        layout->addWidget(note);
    }

    if (detail.blocker) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(symbol(QStringLiteral("info.circle"), 12, this), 0, Qt::AlignTop);
        QLabel* blocker = SectionText::caption(*detail.blocker, this);
        blocker->setObjectName(QStringLiteral("blocker"));
        line->addWidget(blocker, 1);
        layout->addLayout(line);
    } else {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* fork = new QPushButton(BuiltInActionsModel::kForkButton, this);
        fork->setObjectName(QStringLiteral("fork"));
        connect(fork, &QPushButton::clicked, this, [&model, action, forkStepIndex] { model.beginFork(action, forkStepIndex); });
        line->addWidget(fork, 0, Qt::AlignTop);
        line->addWidget(SectionText::caption(detail.forkCaption, this), 1);
        layout->addLayout(line);
    }
}

// ---- the section

BuiltInActionsSectionView::BuiltInActionsSectionView(SettingsModel& view, QWidget* parent)
    : QWidget(parent), m_model(view.builtInActions()) {
    QVBoxLayout* layout = SectionText::column(this, 10);
    layout->addWidget(SectionText::caption(BuiltInActionsModel::kCaption, this));
    m_rows = new QWidget(this);
    SectionText::column(m_rows, 12);
    layout->addWidget(m_rows);
    m_failure = SectionText::caption(QString(), this, Tone::red);
    m_failure->setObjectName(QStringLiteral("failure"));
    m_failure->hide();
    layout->addWidget(m_failure);
    connect(&m_model, &BuiltInActionsModel::changed, this, &BuiltInActionsSectionView::follow);
    connect(&view, &SettingsModel::stateChanged, this, &BuiltInActionsSectionView::follow);
    follow();
}

void BuiltInActionsSectionView::follow() {
    // The builder reports every keystroke through the model: redraw the rows only when a
    // different detail is open.
    if (!m_built || m_shownExpanded != m_model.expandedID()) rebuildRows();
    const auto failure = m_model.saveFailure();
    m_failure->setText(failure.value_or(QString()));
    m_failure->setVisible(failure.has_value());
    followDialog();
}

void BuiltInActionsSectionView::rebuildRows() {
    m_built = true;
    m_shownExpanded = m_model.expandedID();
    SectionText::clearRows(m_rows);
    for (const BuiltInActionsModel::Row& r : m_model.rows()) {
        auto* row = new QWidget(m_rows);
        row->setObjectName(r.action.id);
        QVBoxLayout* rowLayout = SectionText::column(row, 8);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(symbol(r.action.systemImage, 16, row), 0, Qt::AlignTop);

        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(6);
        auto* title = new QLabel(r.action.title, row);
        title->setObjectName(QStringLiteral("title"));
        titleLine->addWidget(title);
        if (!r.subtitle.isEmpty()) {
            QLabel* subtitle = SectionText::caption(r.subtitle, row);
            subtitle->setWordWrap(false);
            titleLine->addWidget(subtitle);
        }
        if (r.noAI) titleLine->addWidget(badge(row), 0, Qt::AlignVCenter);
        titleLine->addStretch(1);
        block->addLayout(titleLine);
        if (!r.summary.isEmpty()) block->addWidget(SectionText::caption(r.summary, row));
        line->addLayout(block, 1);

        QToolButton* chevron = SectionText::iconButton(r.chevronSymbol, r.chevronTip, row);
        chevron->setObjectName(QStringLiteral("chevron"));
        connect(chevron, &QToolButton::clicked, this, [this, id = r.action.id] { m_model.toggle(id); });
        line->addWidget(chevron, 0, Qt::AlignTop);
        rowLayout->addLayout(line);

        if (r.expanded) {
            auto* detail = new BuiltInActionDetailView(m_model, r.action, std::nullopt, row);
            detail->setContentsMargins(24, 0, 0, 0);
            rowLayout->addWidget(detail);
        }
        m_rows->layout()->addWidget(row);
    }
}

void BuiltInActionsSectionView::followDialog() {
    const auto wanted = m_model.dialog();
    if (m_dialog && (!wanted || wanted->id != m_dialogID)) {
        // Answered or replaced elsewhere: this question is no longer pending.
        QMessageBox* old = m_dialog.data();
        m_dialog.clear();
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!wanted || m_dialog) return;
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("forkPrompt"));
    box->setWindowTitle(wanted->title);
    box->setText(wanted->title);
    box->setInformativeText(wanted->message);
    QPushButton* confirm =
        box->addButton(wanted->confirm, wanted->destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(wanted->cancel, QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = box;
    m_dialogID = wanted->id;
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        const bool confirmed = box->clickedButton() == confirm;
        m_dialog.clear();
        m_dialogID.clear();
        if (confirmed) m_model.confirmDialog();
        else m_model.dismissDialog();
    });
    // Never blocks: the popup and the clipboard watcher keep running while it is open.
    box->open();
}
