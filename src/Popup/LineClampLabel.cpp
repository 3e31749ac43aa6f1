#include "Popup/LineClampLabel.h"

#include <QPainter>
#include <QTextLayout>

LineClampLabel::LineClampLabel(const QString& text, const QFont& font, const QColor& color, int maxLines,
                               QWidget* parent)
    : QWidget(parent), m_font(font), m_color(color), m_maxLines(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void LineClampLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setToolTip(QString());
    updateGeometry();
    update();
}

QStringList LineClampLabel::visibleLines(int width) const {
    const QFontMetrics fm(m_font);
    width = std::max(width, 1);
    QString text = m_text;
    if (m_maxLines == 1) {
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {fm.elidedText(text, Qt::ElideRight, width)};
    }
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() + 1 == m_maxLines) {
            // The last line allowed: everything left goes on it, cut at the end.
            QString rest = text.mid(line.textStart());
            const bool more = line.textStart() + line.textLength() < text.size();
            QString own = text.mid(line.textStart(), line.textLength());
            own.remove(QChar::LineSeparator);
            if (!more) {
                lines << own.trimmed();
            } else {
                rest.replace(QChar::LineSeparator, QLatin1Char(' '));
                // Make sure the ellipsis shows even when the rest would fit once joined.
                QString cut = fm.elidedText(rest, Qt::ElideRight, width);
                if (!cut.endsWith(QChar(0x2026))) {
                    const QString ellipsis(QChar(0x2026));
                    cut = fm.elidedText(rest, Qt::ElideRight, width - fm.horizontalAdvance(ellipsis));
                    if (cut.endsWith(ellipsis)) cut.chop(1);
                    cut = cut.trimmed() + ellipsis;
                }
                lines << cut;
            }
            break;
        }
        QString own = text.mid(line.textStart(), line.textLength());
        own.remove(QChar::LineSeparator);
        lines << own.trimmed();
    }
    layout.endLayout();
    if (lines.isEmpty()) lines << QString();
    return lines;
}

int LineClampLabel::heightForWidth(int width) const {
    const QFontMetrics fm(m_font);
    return int(visibleLines(width).size()) * fm.lineSpacing();
}

QSize LineClampLabel::sizeHint() const {
    const QFontMetrics fm(m_font);
    return {fm.horizontalAdvance(m_text.section(QLatin1Char('\n'), 0, 0)), heightForWidth(std::max(width(), 1))};
}

QSize LineClampLabel::minimumSizeHint() const { return {0, QFontMetrics(m_font).lineSpacing()}; }

void LineClampLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(m_color);
    const QFontMetrics fm(m_font);
    int y = fm.ascent();
    for (const QString& line : visibleLines(width())) {
        p.drawText(QPoint(0, y), line);
        y += fm.lineSpacing();
    }
}
