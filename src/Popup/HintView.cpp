#include "Popup/HintView.h"

#include "Popup/LineClampLabel.h"
#include "Widgets/WidgetStyle.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>

HintView::HintView(const QString& icon, const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hint"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(8);
    const QFont font = WidgetStyle::font(12);
    const QFontMetrics fm(font);
    auto* glyph = new QLabel(this);
    glyph->setObjectName(QStringLiteral("hint-icon"));
    const int size = 14;
    glyph->setPixmap(SymbolIcons::pixmap(icon, size, WidgetStyle::secondary(), devicePixelRatioF()));
    // Centre the icon on the first line of text.
    glyph->setFixedSize(size, fm.lineSpacing());
    glyph->setAlignment(Qt::AlignCenter);
    row->addWidget(glyph, 0, Qt::AlignTop);
    m_text = new LineClampLabel(text, font, WidgetStyle::secondary(), kMaxLines, this);
    row->addWidget(m_text, 1, Qt::AlignTop);
}
