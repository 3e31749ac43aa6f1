#include "Settings/SettingsComboBox.h"

#include <QWheelEvent>

SettingsComboBox::SettingsComboBox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

void SettingsComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // goes on to the scroll area around the menu
        return;
    }
    QComboBox::wheelEvent(event);
}
