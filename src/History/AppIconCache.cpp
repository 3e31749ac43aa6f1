#include "History/AppIconCache.h"

#include "Platform/Workspace.h"
#include "Widgets/SymbolIcons.h"

#include <QHash>
#include <QPalette>
#include <QGuiApplication>

namespace AppIconCache {

QIcon icon(Workspace& workspace, const std::optional<QString>& bundleID) {
    static QHash<QString, QIcon> cache;
    // No desktop-file id can hold a NUL, so this key is never a program's.
    static const QString noApp = QString(QChar(0)) + QStringLiteral("doc");
    const QString key = bundleID ? *bundleID : noApp;
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return it.value();

    QIcon found;
    if (bundleID && workspace.isInstalled(*bundleID)) found = workspace.icon(*bundleID);
    if (found.isNull()) {
        const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
        found = QIcon(SymbolIcons::pixmap(QStringLiteral("doc.on.clipboard"), 32, ink));
    }
    cache.insert(key, found);
    return found;
}

}  // namespace AppIconCache
