#include "Widgets/WidgetStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>

namespace WidgetStyle {

QFont font(int pixels, QFont::Weight weight, bool monospaced) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    if (monospaced && QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono")))
        f.setFamily(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QFont caption() { return font(11); }
QFont caption2() { return font(10); }

QColor primary() { return QColor(0, 0, 0, 222); }
QColor secondary() { return QColor(0, 0, 0, 140); }
QColor tertiary() { return QColor(0, 0, 0, 80); }
QColor quaternary() { return QColor(0, 0, 0, 26); }
QColor accent() { return QColor(10, 106, 230); }
QColor green() { return QColor(40, 167, 69); }
QColor red() { return QColor(230, 55, 45); }
QColor orange() { return QColor(235, 130, 0); }
QColor material() { return QColor(246, 246, 246, 250); }

void ensureApplicationFont() {
    // Without a desktop theme Qt reports its generic "Sans Serif" and fontconfig picks any face.
    const QString family = QApplication::font().family();
    if (!family.isEmpty() && family != QStringLiteral("Sans Serif") && family != QStringLiteral("Helvetica"))
        return;
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    QApplication::setFont(f);
}

QLabel* label(const QString& text, const QFont& f, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(f);
    l->setTextFormat(Qt::PlainText);
    setTextColor(l, color);
    return l;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

}  // namespace WidgetStyle
