#pragma once

#include "Clipboard/ClipItem.h"

#include <QString>

// Texts the picker's rows, its stack tray and the manager's list share.
namespace HistoryRowText {

// One line for a clip: "Image — W×H", or the first 320 characters of the text, trimmed of
// white space and line breaks (cut first, then trimmed).
QString preview(const ClipItem& clip);

}  // namespace HistoryRowText
