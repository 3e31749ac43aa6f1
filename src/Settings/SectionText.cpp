#include "Settings/SectionText.h"

#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace SectionText {

QColor color(Tone tone) {
    switch (tone) {
    case Tone::orange: return QColor(0xC9, 0x5A, 0x00);
    case Tone::red: return QColor(0xD7, 0x26, 0x1E);
    case Tone::green: return QColor(0x1E, 0x8E, 0x3E);
    case Tone::primary: return QColor(0x1D, 0x1D, 0x1F);
    case Tone::secondary: break;
    }
    return QColor(0x6E, 0x6E, 0x73);
}

void setTone(QLabel* label, Tone tone) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color(tone));
    label->setPalette(palette);
}

QLabel* caption(const QString& text, QWidget* parent, Tone tone) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(captionFont(label->font()));
    setTone(label, tone);
    return label;
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(font.pointSizeF() * 0.88);
    return font;
}

QString dotted(const QString& text) { return QStringLiteral("● ") + text; }

QToolButton* iconButton(const QString& symbol, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setIcon(QIcon(SymbolIcons::pixmap(symbol, 16, color(Tone::secondary), parent->devicePixelRatioF())));
    return button;
}

QPushButton* menuButton(const QString& text, QWidget* parent) {
    // A push button leaves the arrow its own place; a tool button draws it over the text.
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setMenu(new QMenu(button));
    return button;
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

void clearRows(QWidget* container) {
    QLayout* layout = container->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QHBoxLayout* labelledRow(const QString& title, QVBoxLayout* into, QWidget* parent) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(title, parent);
    label->setMinimumWidth(70);
    row->addWidget(label);
    into->addLayout(row);
    return row;
}

QLineEdit* rowField(const QString& text, const QString& prompt, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setPlaceholderText(prompt);
    return field;
}

void showProblem(QLabel* label, const QMap<int, QString>& problems, int index) {
    label->setText(problems.value(index));
    label->setVisible(problems.contains(index));
}

}  // namespace SectionText
