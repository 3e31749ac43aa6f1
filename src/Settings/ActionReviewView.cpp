#include "Settings/ActionReviewView.h"

#include "Base/TextUtil.h"
#include "Clipboard/ClipboardWriter.h"
#include "Widgets/SymbolIcons.h"
#include "Settings/ActionBuilderModel.h"
#include "Settings/ActionReview.h"
#include "Settings/DestinationPicker.h"
#include "Settings/ScriptView.h"
#include "Settings/SettingsComboBox.h"
#include "Settings/SettingsStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

using ActionReview::Role;

namespace {

QFont captionFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

QLabel* monospaced(const QString& text, Role role, int width, QWidget* parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    auto* label = new QLabel(parent);
    label->setFont(font);
    const QFontMetrics metrics(font);
    label->setText(metrics.elidedText(text, Qt::ElideMiddle, width));
    label->setToolTip(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SettingsStyle::color(role, parent));
    label->setPalette(palette);
    return label;
}

}  // namespace

ActionReviewView::ActionReviewView(ActionBuilderModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    ActionDraft& view = model.draft();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    for (const ActionReview::Row& row : ActionReview::rows(model)) {
        if (row.number == 2 && view.importedShare) addImportedInstructions();
        switch (row.number) {
        case 2:
            if (view.reviewScript) {
                auto* kindRow = new QHBoxLayout;
                kindRow->addWidget(SettingsStyle::caption(row.lines.first(), this), 1);
                auto* copy = new QToolButton(this);
                copy->setAutoRaise(true);
                copy->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("doc.on.doc"), 14,
                                                        SettingsStyle::color(Role::secondary, this), devicePixelRatioF())));
                copy->setToolTip(QStringLiteral("Copy the script to the clipboard"));
                const QString script = *view.reviewScript;
                connect(copy, &QToolButton::clicked, this,
                        [script, &model] { ClipboardWriter::write(script, std::nullopt, model.pasteboard()); });
                kindRow->addWidget(copy);
                layout->addLayout(kindRow);

                auto* source = new ScriptView(script, ScriptView::kReviewHeight, this);
                layout->addWidget(source);

                auto* samples = new QVBoxLayout;
                samples->setSpacing(3);
                samples->addWidget(SettingsStyle::caption(row.lines[1], this));
                auto* grid = new QGridLayout;
                grid->setHorizontalSpacing(6);
                grid->setVerticalSpacing(3);
                for (int i = 0; i < row.samples.size(); ++i) {
                    const ActionReview::Sample& sample = row.samples[i];
                    grid->addWidget(monospaced(sample.input, Role::secondary, 150, this), i, 0);
                    auto* arrow = new QLabel(this);
                    arrow->setPixmap(SymbolIcons::pixmap(QStringLiteral("arrow.right"), 8,
                                                         SettingsStyle::color(Role::tertiary, this), devicePixelRatioF()));
                    grid->addWidget(arrow, i, 1);
                    grid->addWidget(monospaced(sample.output, sample.role, 300, this), i, 2);
                }
                grid->setColumnMinimumWidth(0, 150);
                grid->setColumnStretch(2, 1);
                samples->addLayout(grid);
                layout->addLayout(samples);
                for (int i = 2; i < row.lines.size(); ++i) layout->addWidget(SettingsStyle::caption(row.lines[i], this));
            } else {
                for (const ActionReview::Line& line : row.lines) layout->addWidget(SettingsStyle::caption(line, this));
            }
            break;
        case 4:
            layout->addWidget(makeChoicePicker(row.control, ActionReview::runOnItems(), &view.reviewImageSource));
            break;
        case 6:
            makeDestinationPicker();
            for (const ActionReview::Line& line : row.lines) layout->addWidget(SettingsStyle::caption(line, this));
            break;
        case 7:
            layout->addWidget(makeChoicePicker(row.control, ActionReview::saveAsItems(), &view.reviewFormat));
            for (const ActionReview::Line& line : row.lines) layout->addWidget(SettingsStyle::caption(line, this));
            break;
        case 8:
        case 9: {
            auto* toggle = new QCheckBox(row.control, this);
            toggle->setFont(captionFont(this));
            bool& field = row.number == 8 ? view.reviewUsesContext : view.reviewKeepsLengthGuard;
            toggle->setChecked(field);
            connect(toggle, &QCheckBox::toggled, this, [this, &field](bool on) {
                field = on;
                Q_EMIT m_model.changed();
            });
            layout->addWidget(toggle);
            for (const ActionReview::Line& line : row.lines) layout->addWidget(SettingsStyle::caption(line, this));
            break;
        }
        case 10:
            layout->addWidget(makeChoicePicker(row.control, ActionReview::runWithItems(), &view.reviewEngine));
            for (const ActionReview::Line& line : row.lines) layout->addWidget(SettingsStyle::caption(line, this));
            break;
        case 12: {
            auto* buttons = new QHBoxLayout;
            for (int i = 0; i < row.buttons.size(); ++i) {
                const ActionReview::Button& b = row.buttons[i];
                auto* button = new QPushButton(b.title, this);
                button->setObjectName(b.title);
                button->setEnabled(b.enabled);
                buttons->addWidget(button);
                if (i == 0) buttons->addStretch(1);
                if (b.title == QLatin1String("Save Action")) {
                    button->setDefault(true);
                    connect(button, &QPushButton::clicked, this, [this] { m_model.saveReviewed(m_model.draft().reviewScript); });
                } else if (b.title == QLatin1String("Cancel")) {
                    connect(button, &QPushButton::clicked, this, [this] { m_model.resetBuild(); });
                } else if (b.title == QLatin1String("Use AI Instead")) {
                    connect(button, &QPushButton::clicked, this, [this] { m_model.useAIInstead(); });
                } else {
                    connect(button, &QPushButton::clicked, this, [this] { m_model.regenerateAsScript(); });
                }
            }
            layout->addLayout(buttons);
            break;
        }
        default:
            for (const ActionReview::Line& line : row.lines) layout->addWidget(SettingsStyle::caption(line, this));
            break;
        }
    }
    if (view.builderMessage) layout->addWidget(SettingsStyle::captionLabel(*view.builderMessage, Role::red, this));
}

void ActionReviewView::addImportedInstructions() {
    // Someone else's text is what the action will do: it is read here, as stored, before saving.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(SettingsStyle::caption(
        ActionReview::Line{QStringLiteral("doc.plaintext"), QStringLiteral("Its instructions:"), Role::secondary}, this));
    auto* instructions = new QPlainTextEdit(this);
    instructions->setObjectName(QStringLiteral("importedInstructions"));
    instructions->setReadOnly(true);
    instructions->setPlainText(TextUtil::withVisibleBidiMarks(m_model.draft().newActionPrompt));
    instructions->setFont(captionFont(this));
    const int lines = 6;
    instructions->setFixedHeight(instructions->fontMetrics().lineSpacing() * lines + 12);
    instructions->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(instructions);
}

QPushButton* ActionReviewView::button(const QString& title) const {
    return findChild<QPushButton*>(title);
}

QWidget* ActionReviewView::makeChoicePicker(const QString& title, const QList<QPair<QString, QString>>& items,
                                            QString* field) {
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setFont(captionFont(this));
    rowLayout->addWidget(label);
    auto* picker = new SettingsComboBox(row);
    picker->setObjectName(title);
    rowLayout->addWidget(picker, 1);
    picker->setFont(captionFont(this));
    for (const auto& [label, value] : items) picker->addItem(label, value);
    const int index = picker->findData(*field);
    picker->setCurrentIndex(index < 0 ? 0 : index);
    connect(picker, &QComboBox::activated, this, [this, picker, field](int i) {
        *field = picker->itemData(i).toString();
        Q_EMIT m_model.changed();
    });
    return row;
}

void ActionReviewView::makeDestinationPicker() {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Send the result to"), this);
    label->setFont(captionFont(this));
    row->addWidget(label);
    m_destination = new SettingsComboBox(this);
    m_destination->setObjectName(QStringLiteral("destinationPicker"));
    m_destination->setFont(captionFont(this));
    auto* items = new QStandardItemModel(m_destination);
    QString group;
    int selected = -1;
    for (const DestinationPicker::Item& item : DestinationPicker::reviewItems(m_model.draft())) {
        if (item.group != group) {
            group = item.group;
            // A headed group: a disabled title row, as the menu's sections.
            auto* header = new QStandardItem(group);
            header->setFlags(Qt::NoItemFlags);
            QFont bold = captionFont(this);
            bold.setBold(true);
            header->setFont(bold);
            items->appendRow(header);
        }
        auto* entry = new QStandardItem((group.isEmpty() ? QString() : QStringLiteral("    ")) + item.label);
        entry->setData(item.value, Qt::UserRole);
        items->appendRow(entry);
        if (selected < 0 && item.value == m_model.draft().reviewDestination) selected = items->rowCount() - 1;
    }
    m_destination->setModel(items);
    m_destination->setCurrentIndex(selected);
    connect(m_destination, &QComboBox::activated, this, [this](int index) {
        m_model.chooseDestination(m_destination->itemData(index, Qt::UserRole).toString());
    });
    row->addWidget(m_destination, 1);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}
