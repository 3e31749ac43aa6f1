#include "Widgets/SymbolIcons.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

static void initSymbolResources() { Q_INIT_RESOURCE(SymbolIcons); }

namespace {

struct Entry {
    const char* symbol;
    const char* theme;  // a symbolic theme icon, or nullptr
};

// Symbols without a theme entry have no fitting freedesktop icon; ours is drawn instead.
constexpr Entry kTable[] = {
    {"sparkles", nullptr},
    {"trash", "user-trash-symbolic"},
    {"list.number", nullptr},
    {"folder", "folder-symbolic"},
    {"folder.fill", nullptr},
    {"text.viewfinder", nullptr},
    {"eyedropper.halffull", "color-select-symbolic"},
    {"chart.bar.xaxis", nullptr},
    {"globe", nullptr},
    {"checkmark.circle", nullptr},
    {"checkmark.circle.fill", nullptr},
    {"list.bullet", "view-list-symbolic"},
    {"doc.plaintext", "text-x-generic-symbolic"},
    {"link", "insert-link-symbolic"},
    {"chevron.down", nullptr},
    {"chevron.up", nullptr},
    {"chevron.right", nullptr},
    {"xmark.circle.fill", nullptr},
    {"exclamationmark.circle", nullptr},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"safari", "web-browser-symbolic"},
    {"arrow.turn.down.right", nullptr},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"tray.and.arrow.down.fill", nullptr},
    {"plus.circle", nullptr},
    {"function", nullptr},
    {"arrow.right", nullptr},
    {"arrow.triangle.branch", nullptr},
    {"tray.and.arrow.down", nullptr},
    {"character.cursor.ibeam", nullptr},
    {"exclamationmark.triangle.fill", nullptr},
    {"lock.shield", nullptr},
    {"stop.circle.fill", nullptr},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"clock", nullptr},
    {"note.text", nullptr},
    {"doc.badge.plus", "document-new-symbolic"},
    {"doc.on.clipboard", "edit-paste-symbolic"},
    {"square.stack", nullptr},
    {"circle", nullptr},
    {"pin.fill", nullptr},
    {"pause.circle.fill", "media-playback-pause-symbolic"},
    {"wand.and.stars", nullptr},
    {"xmark", "window-close-symbolic"},
    {"clipboard", nullptr},
    {"gearshape.fill", nullptr},
    {"cpu.fill", nullptr},
    {"mic.fill", nullptr},
    {"bolt.fill", nullptr},
    {"clock.fill", nullptr},
    {"iphone", nullptr},
    {"nosign", nullptr},
    {"point.3.connected.trianglepath.dotted", nullptr},
    {"app.dashed", nullptr},
    {"minus.circle", nullptr},
    {"xmark.circle", nullptr},
    {"info.circle", nullptr},
    {"info.circle.fill", nullptr},
    {"checkmark", nullptr},
    {"text.insert", nullptr},
    {"pin", nullptr},
    {"pin.slash", nullptr},
    {"tag", nullptr},
    {"keyboard", nullptr},
    {"magnifyingglass", "edit-find-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"square.and.arrow.up", nullptr},
    {"arrow.triangle.2.circlepath", nullptr},
    {"square.grid.2x2", nullptr},
    {"rectangle.3.group", nullptr},
    {"camera.viewfinder", nullptr},
    {"clock.arrow.circlepath", nullptr},
    {"bolt.badge.automatic", nullptr},
    {"slider.horizontal.3", nullptr},
    {"accessibility", nullptr},
    {"arrow.up.circle.fill", nullptr},
    {"puzzlepiece.extension.fill", nullptr},
    {"app.connected.to.app.below.fill", nullptr},
};

const Entry* find(const QString& symbol) {
    for (const Entry& e : kTable)
        if (symbol == QLatin1String(e.symbol)) return &e;
    return nullptr;
}

QImage drawOwn(const QString& symbol, int pixels, const QColor& color) {
    initSymbolResources();
    QFile file(QStringLiteral(":/symbols/%1.svg").arg(symbol));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    // Our drawings use black for the ink and white for cut-outs.
    svg.replace("#000000", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setOpacity(color.alphaF());
    renderer.render(&p);
    return image;
}

QImage drawTheme(const QString& name, int pixels, const QColor& color) {
    QImage image = QIcon::fromTheme(name).pixmap(pixels, pixels).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Symbolic icons are single colour: keep their shape, paint them in ours.
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

}  // namespace

namespace SymbolIcons {

QString themeName(const QString& symbol) {
    const Entry* e = find(symbol);
    return e && e->theme ? QString::fromLatin1(e->theme) : QString();
}

bool isKnown(const QString& symbol) { return find(symbol) != nullptr; }

QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(symbol).arg(size).arg(color.rgba()).arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    const QString name = isKnown(symbol) ? symbol : QStringLiteral("circle");
    QImage image;
    const QString theme = themeName(name);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme)) image = drawTheme(theme, pixels, color);
    if (image.isNull()) image = drawOwn(name, pixels, color);
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, result);
    return result;
}

}  // namespace SymbolIcons
