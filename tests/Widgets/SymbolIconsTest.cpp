// Every symbol name the program's sources use has a drawing of its own in the icon table: the
// sources are read at test time, so a name added anywhere in src/ without a drawing fails here.
#include "Widgets/SymbolIcons.h"

#include "support/ScreenshotPath.h"
#include "support/TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// A dotted lower-case literal is a symbol name unless it reads as something else that has the
// same shape: a file name, a bundle id or other reverse-DNS name, a host name, a type identifier.
bool isOtherDottedName(const QStringList& parts) {
    static const QSet<QString> firsts = {"com", "org", "net", "io", "ai", "md", "dev", "public"};
    static const QSet<QString> lasts = {// file name extensions
                                        "json", "list", "png", "svg", "md", "txt", "csv", "html", "js", "log", "zip",
                                        "wav", "desktop", "plist", "safetensors",
                                        // top-level domains
                                        "com", "org", "net", "edu", "be", "ai", "io", "dev"};
    return firsts.contains(parts.first()) || lasts.contains(parts.last());
}

// The symbol names in one source line. Single words are taken only where the line hands a symbol
// to a view (the words "icon" and "symbol" themselves name fields there).
QStringList symbolNames(const QString& line) {
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
    static const QRegularExpression handsASymbol(
        QStringLiteral(R"(symbol|Symbol|systemImage|icon|Icon|glyph|pixmap|permissionRow)"));
    static const QSet<QString> fieldWords = {"icon", "symbol", "chevron", "description"};
    // Program steps the start-up trace names and tensor names of the local model are dotted too.
    if (line.contains(QLatin1String("trace(")) || line.contains(QLatin1String(".weight\""))) return {};
    QStringList names;
    for (auto it = literal.globalMatch(line); it.hasNext();) {
        const QString name = it.next().captured(1);
        const QStringList parts = name.split(QLatin1Char('.'));
        if (parts.size() > 1 ? isOtherDottedName(parts) : !handsASymbol.match(line).hasMatch() || fieldWords.contains(name))
            continue;
        names << name;
    }
    return names;
}

// Every name, with the first place it is used.
QMap<QString, QString> symbolsUsedInSources() {
    QMap<QString, QString> used;
    const QString root = testing_support::sourceDir() + QStringLiteral("/src");
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The table itself and the local model's tensor names.
        if (path.endsWith(QLatin1String("/Widgets/SymbolIcons.cpp")) || path.contains(QLatin1String("/LocalModel/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        int number = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++number;
            for (const QString& name : symbolNames(line))
                if (!used.contains(name)) used.insert(name, path.mid(root.size() + 1) + QLatin1Char(':') + QString::number(number));
        }
    }
    return used;
}

int inkedPixels(const QImage& image) {
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++ink;
    return ink;
}

TEST(SymbolIconsTest, TheScanFindsSymbolsAndSkipsOtherDottedNames) {
    EXPECT_EQ(symbolNames(R"(    symbol(QStringLiteral("clock.arrow.circlepath"), 36), title(QStringLiteral("It remembers")),)"),
              QStringList{"clock.arrow.circlepath"});
    EXPECT_EQ(symbolNames(R"(        {"Send to Notes", "note.text", Choice::notes},)"), QStringList{"note.text"});
    EXPECT_EQ(symbolNames(R"(    permissionRow(QStringLiteral("accessibility"), QStringLiteral("Accessibility"),)"),
              QStringList{"accessibility"});
    EXPECT_EQ(symbolNames(R"(    row.icon = QStringLiteral("keyboard");)"), QStringList{"keyboard"});
    EXPECT_TRUE(symbolNames(R"(    return QStringLiteral("mcp.json"); // "org.gnome.gedit", "youtu.be", "public.png")").isEmpty());
    EXPECT_TRUE(symbolNames(R"(    case Kind::notes: return QStringLiteral("notes");)").isEmpty());
    EXPECT_TRUE(symbolNames(R"(    trace(QStringLiteral("start.watcher"));)").isEmpty());
}

TEST(SymbolIconsTest, EverySymbolNamedInTheSourcesHasADrawing) {
    const QMap<QString, QString> used = symbolsUsedInSources();
    // The scan finds the names the views are known to use.
    for (const char* name : {"sparkles", "clock.arrow.circlepath", "bolt.badge.automatic", "slider.horizontal.3",
                             "accessibility", "keyboard", "camera.viewfinder", "doc.on.clipboard"})
        EXPECT_TRUE(used.contains(QString::fromLatin1(name))) << name;

    const QImage fallback = SymbolIcons::pixmap(QStringLiteral("bolt.slash.fill.unknown"), 32, Qt::black).toImage();
    const int columns = 12;
    QImage sheet(columns * 40, int((used.size() + columns - 1) / columns) * 40, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int index = 0;
    for (auto it = used.cbegin(); it != used.cend(); ++it, ++index) {
        const QString& name = it.key();
        EXPECT_TRUE(SymbolIcons::isKnown(name)) << name.toStdString() << " (used at " << it.value().toStdString()
                                                << ") has no drawing in the icon table";
        const QImage image = SymbolIcons::pixmap(name, 32, Qt::black).toImage();
        EXPECT_GT(inkedPixels(image), 20) << name.toStdString() << " draws nothing";
        if (name != QLatin1String("circle")) EXPECT_NE(image, fallback) << name.toStdString() << " draws the placeholder";
        painter.drawImage(QPoint((index % columns) * 40 + 4, (index / columns) * 40 + 4), image);
    }
    painter.end();
    EXPECT_TRUE(sheet.save(testing_support::screenshotPath(QStringLiteral("symbols"), QStringLiteral("every-symbol"))));
}

}  // namespace
