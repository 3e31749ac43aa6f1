#include "Settings/SettingsStyle.h"

#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>

namespace SettingsStyle {

QColor color(ActionReview::Role role, const QWidget* widget) {
    const QPalette palette = widget ? widget->palette() : QPalette();
    switch (role) {
    case ActionReview::Role::primary: return palette.color(QPalette::WindowText);
    case ActionReview::Role::secondary: return palette.color(QPalette::PlaceholderText);
    case ActionReview::Role::tertiary: {
        QColor c = palette.color(QPalette::PlaceholderText);
        c.setAlphaF(0.6);
        return c;
    }
    case ActionReview::Role::orange: return QColor(0xC9, 0x34, 0x00);
    case ActionReview::Role::red: return QColor(0xD7, 0x00, 0x15);
    }
    return palette.color(QPalette::WindowText);
}

QLabel* captionLabel(const QString& text, ActionReview::Role role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color(role, parent));
    label->setPalette(palette);
    return label;
}

QWidget* caption(const ActionReview::Line& line, QWidget* parent) {
    QLabel* text = captionLabel(line.text, line.role, nullptr);
    if (line.icon.isEmpty()) {
        text->setParent(parent);
        return text;
    }
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(SymbolIcons::pixmap(line.icon, 13, color(line.role, parent), row->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    text->setParent(row);
    layout->addWidget(text, 1);
    return row;
}

}  // namespace SettingsStyle
