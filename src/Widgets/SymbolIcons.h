#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// The one table from the symbol names the views use to icons: the desktop icon theme's symbolic
// icon where it has a fitting one, otherwise a small drawing of our own. Icons are single
// colour and drawn in the colour asked for; unknown names get a plain circle.
namespace SymbolIcons {

// The theme icon name used for a symbol ("" when the table has none).
QString themeName(const QString& symbol);
// Whether the table knows the symbol.
bool isKnown(const QString& symbol);
// The icon at `size` logical pixels, drawn in `color` (cached).
QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);

}  // namespace SymbolIcons
