#include "Popup/PopupViewOptions.h"

#include "Platform/KeyLabel.h"

QString popupPromptKeyLabel() { return KeyLabel::label(QStringLiteral("cmd-p")); }
