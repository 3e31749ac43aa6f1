#include "Popup/PopupViewOptions.h"

#include <QKeySequence>

QString popupPromptKeyLabel() {
    return QKeySequence(Qt::CTRL | Qt::Key_P).toString(QKeySequence::NativeText);
}
