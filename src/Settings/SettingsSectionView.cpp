#include "Settings/SettingsSectionView.h"

#include "Widgets/SymbolIcons.h"
#include "Settings/SettingsComboBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

SettingsSectionView::SettingsSectionView(std::unique_ptr<SettingsSectionModel> section, QWidget* parent)
    : QWidget(parent), m_section(std::move(section)) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(m_section.get(), &SettingsSectionModel::changed, this, &SettingsSectionView::redraw);
    redraw();
}

SettingsSectionView::~SettingsSectionView() = default;

QColor SettingsSectionView::toneColor(SettingsRow::Tone tone, const QPalette& palette) {
    switch (tone) {
    case SettingsRow::Tone::secondary: return palette.color(QPalette::PlaceholderText);
    case SettingsRow::Tone::primary: return palette.color(QPalette::WindowText);
    case SettingsRow::Tone::orange: return QColor(0xC9, 0x5A, 0x00);
    case SettingsRow::Tone::red: return QColor(0xD7, 0x00, 0x15);
    }
    return palette.color(QPalette::WindowText);
}

QWidget* SettingsSectionView::control(const QString& id) const {
    return m_body ? m_body->findChild<QWidget*>(id) : nullptr;
}

void SettingsSectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_section->shown();
}

void SettingsSectionView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_section->hidden();
}

namespace {

// A row as drawn, but for a picker's choices and value.
SettingsRow withoutPickerState(SettingsRow row) {
    if (row.kind == SettingsRow::Kind::picker) {
        row.choices.clear();
        row.value = QVariant();
    }
    return row;
}

// The picker's entries and current entry, with its signals blocked.
void fillPicker(SettingsComboBox* combo, const SettingsRow& row) {
    const QSignalBlocker blocker(combo);
    combo->clear();
    int current = -1;
    for (const SettingsChoice& choice : row.choices) {
        if (choice.separatorBefore) combo->insertSeparator(combo->count());
        combo->addChoice(choice.label, choice.value);
        if (choice.value == row.value) current = combo->count() - 1;
    }
    combo->setCurrentIndex(current);
}

}  // namespace

bool SettingsSectionView::refillPickers(const QList<SettingsRow>& rows) {
    if (!m_body || rows.size() != m_drawn.size() || rows == m_drawn) return false;
    std::vector<std::pair<SettingsComboBox*, qsizetype>> refill;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_drawn[i]) continue;
        if (withoutPickerState(rows[i]) != withoutPickerState(m_drawn[i])) return false;
        auto* combo = m_body->findChild<SettingsComboBox*>(rows[i].id);
        if (!combo) return false;
        refill.emplace_back(combo, i);
    }
    for (const auto& [combo, i] : refill) fillPicker(combo, rows[i]);
    return true;
}

void SettingsSectionView::redraw() {
    QList<SettingsRow> rows = m_section->rows();
    if (refillPickers(rows)) {
        m_drawn = std::move(rows);
        return;
    }
    m_drawn = std::move(rows);
    // Keyboard users keep their place: the control of the same row gets the focus back.
    QString focused;
    if (QWidget* f = QApplication::focusWidget(); f && m_body && m_body->isAncestorOf(f)) focused = f->objectName();
    // The old rows may be the sender of the input that led here: they go once it returns.
    if (m_body) {
        m_body->hide();
        m_layout->removeWidget(m_body);
        m_body->setParent(nullptr);  // out of the form at once, so nothing finds it any more
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const SettingsRow& row : m_drawn) {
        QWidget* widget = make(row, m_body);
        if (!row.id.isEmpty() && widget->objectName().isEmpty()) widget->setObjectName(row.id);
        widget->setEnabled(row.enabled);
        if (row.indent > 0) {
            auto* holder = new QWidget(m_body);
            auto* h = new QHBoxLayout(holder);
            h->setContentsMargins(row.indent, 0, 0, 0);
            widget->setParent(holder);
            h->addWidget(widget);
            layout->addWidget(holder);
        } else {
            layout->addWidget(widget);
        }
    }
    m_layout->addWidget(m_body);
    if (!focused.isEmpty())
        if (QWidget* again = m_body->findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
}

namespace {

QLabel* textLabel(const SettingsRow& row, QWidget* parent, bool small) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(row.markdown ? Qt::MarkdownText : Qt::PlainText);
    label->setText(row.text);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.88);
        label->setFont(font);
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SettingsSectionView::toneColor(row.tone, palette));
    label->setPalette(palette);
    return label;
}

// A control at its natural width on the row's left, named after the row.
QWidget* leading(const QString& id, QWidget* control, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(id + QStringLiteral(".row"));
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    control->setParent(holder);
    control->setObjectName(id);
    h->addWidget(control);
    h->addStretch(1);
    return holder;
}

QWidget* titled(const QString& title, QWidget* control, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(title, holder), 1);
    control->setParent(holder);
    h->addWidget(control);
    return holder;
}

}  // namespace

QWidget* SettingsSectionView::make(const SettingsRow& row, QWidget* parent) {
    SettingsSectionModel* section = m_section.get();
    const QString id = row.id;
    switch (row.kind) {
    case SettingsRow::Kind::header: {
        auto* label = new QLabel(row.text, parent);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setContentsMargins(0, 8, 0, 0);
        return label;
    }
    case SettingsRow::Kind::caption: {
        QLabel* label = textLabel(row, parent, true);
        if (!row.symbol.isEmpty()) {
            auto* holder = new QWidget(parent);
            auto* h = new QHBoxLayout(holder);
            h->setContentsMargins(0, 0, 0, 0);
            auto* icon = new QLabel(holder);
            icon->setPixmap(SymbolIcons::pixmap(row.symbol, 14, toneColor(row.tone, palette()), devicePixelRatioF()));
            h->addWidget(icon, 0, Qt::AlignTop);
            label->setParent(holder);
            h->addWidget(label, 1);
            label->setObjectName(id);
            holder->setObjectName(id + QStringLiteral(".row"));
            return holder;
        }
        return label;
    }
    case SettingsRow::Kind::text: return textLabel(row, parent, false);
    case SettingsRow::Kind::picker: {
        auto* combo = new SettingsComboBox;
        combo->setObjectName(id);
        fillPicker(combo, row);
        // activated fires for the user's choices only.
        connect(combo, &QComboBox::activated, this, [section, id, combo](int index) {
            section->change(id, combo->itemData(index));
        });
        QWidget* holder = titled(row.text, combo, parent);
        holder->setObjectName(id + QStringLiteral(".row"));
        return holder;
    }
    case SettingsRow::Kind::toggle: {
        auto* box = new QCheckBox(row.text, parent);
        box->setChecked(row.value.toBool());
        if (row.small) {
            QFont font = box->font();
            font.setPointSizeF(font.pointSizeF() * 0.88);
            box->setFont(font);
        }
        connect(box, &QCheckBox::clicked, this, [section, id](bool on) { section->change(id, on); });
        return box;
    }
    case SettingsRow::Kind::stepper: {
        auto* spin = new QSpinBox;
        spin->setObjectName(id);
        spin->setRange(row.minimum, row.maximum);
        spin->setSingleStep(row.step);
        spin->setKeyboardTracking(false);
        {
            const QSignalBlocker blocker(spin);
            spin->setValue(row.value.toInt());
        }
        connect(spin, &QSpinBox::valueChanged, this, [section, id](int value) { section->change(id, value); });
        QWidget* holder = titled(row.text, spin, parent);
        holder->setObjectName(id + QStringLiteral(".row"));
        return holder;
    }
    case SettingsRow::Kind::button: {
        auto* button = new QPushButton(row.text);
        if (row.destructive) {
            QPalette p = button->palette();
            p.setColor(QPalette::ButtonText, toneColor(SettingsRow::Tone::red, p));
            button->setPalette(p);
        }
        const std::optional<SettingsConfirmation> confirmation = row.confirmation;
        connect(button, &QPushButton::clicked, this, [this, section, id, confirmation] {
            section->press(id);
            if (confirmation) confirm(*confirmation);
        });
        return leading(id, button, parent);
    }
    case SettingsRow::Kind::fileButton: {
        auto* button = new QPushButton(row.text);
        const QString title = row.detail, folder = row.folder, filter = row.filter;
        connect(button, &QPushButton::clicked, this, [this, section, id, title, folder, filter] {
            auto* dialog = new QFileDialog(window(), title, folder, filter);
            dialog->setObjectName(id + QStringLiteral(".dialog"));
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            connect(dialog, &QFileDialog::fileSelected, section, [section, id](const QString& file) {
                section->change(id, file);
            });
            dialog->open();
        });
        return leading(id, button, parent);
    }
    case SettingsRow::Kind::banner: {
        auto* holder = new QWidget(parent);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        const QColor color = toneColor(row.tone, palette());
        auto* icon = new QLabel(holder);
        icon->setPixmap(SymbolIcons::pixmap(row.symbol, 16, color, devicePixelRatioF()));
        h->addWidget(icon);
        QLabel* label = textLabel(row, holder, false);
        label->setObjectName(id + QStringLiteral(".text"));
        h->addWidget(label, 1);
        auto* button = new QPushButton(row.detail, holder);
        button->setObjectName(id + QStringLiteral(".button"));
        connect(button, &QPushButton::clicked, this, [section, id] { section->press(id); });
        h->addWidget(button);
        return holder;
    }
    case SettingsRow::Kind::disclosure: {
        auto* button = new QToolButton(parent);
        const bool expanded = row.value.toBool();
        button->setText(row.text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [section, id, expanded] { section->change(id, !expanded); });
        return button;
    }
    case SettingsRow::Kind::menu: {
        auto* button = new QToolButton;
        button->setText(row.text);
        button->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(button);
        for (const SettingsChoice& choice : row.choices) {
            if (choice.separatorBefore) menu->addSeparator();
            QAction* action = menu->addAction(SettingsComboBox::shownLabel(choice.label));
            if (!choice.symbol.isEmpty())
                action->setIcon(QIcon(SymbolIcons::pixmap(choice.symbol, 16, palette().color(QPalette::WindowText))));
            // A choice without a value is a plain line of text.
            action->setEnabled(choice.value.isValid());
            const QVariant value = choice.value;
            connect(action, &QAction::triggered, this, [section, id, value] { section->change(id, value); });
        }
        button->setMenu(menu);
        return leading(id, button, parent);
    }
    }
    return new QWidget(parent);
}

void SettingsSectionView::confirm(const SettingsConfirmation& confirmation) {
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("confirmation"));
    box->setText(confirmation.title);
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    SettingsSectionModel* section = m_section.get();
    for (const SettingsConfirmation::Answer& answer : confirmation.answers) {
        const QMessageBox::ButtonRole role = answer.cancel        ? QMessageBox::RejectRole
                                             : answer.destructive ? QMessageBox::DestructiveRole
                                                                  : QMessageBox::AcceptRole;
        QPushButton* button = box->addButton(answer.label, role);
        const QString id = answer.id;
        connect(button, &QPushButton::clicked, section, [section, id] {
            if (!id.isEmpty()) section->press(id);
        });
        if (answer.cancel) box->setEscapeButton(button);
    }
    m_confirmation = box;
    connect(box, &QObject::destroyed, this, [this] { m_confirmation = nullptr; });
    // open(): the window keeps running, so copies still show the popup meanwhile.
    box->open();
}
