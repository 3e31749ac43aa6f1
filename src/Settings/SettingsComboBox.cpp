#include "Settings/SettingsComboBox.h"

#include "Base/TextUtil.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QWheelEvent>

SettingsComboBox::SettingsComboBox(QWidget* parent) : QComboBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
    view()->installEventFilter(this);
}

QString SettingsComboBox::shownLabel(const QString& label) { return TextUtil::elidedCharacters(label, kShownCharacters); }

void SettingsComboBox::addChoice(const QString& label, const QVariant& value) { addItem(shownLabel(label), value); }

bool SettingsComboBox::eventFilter(QObject* watched, QEvent* event) {
    // A shortcut override the open list accepts keeps the key from the window's shortcuts; the
    // key itself still reaches the list, which picks the entry and closes.
    if (watched == view() && event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) event->accept();
    }
    return QComboBox::eventFilter(watched, event);
}

void SettingsComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // goes on to the scroll area around the menu
        return;
    }
    QComboBox::wheelEvent(event);
}
