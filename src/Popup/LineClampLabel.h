#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

// Plain text wrapped to the widget's width and cut to at most `maxLines` lines, the last
// shown line ending in an ellipsis when text is left over. One line feed starts a new line.
// With one line, line feeds read as spaces.
class LineClampLabel final : public QWidget {
    Q_OBJECT
public:
    LineClampLabel(const QString& text, const QFont& font, const QColor& color, int maxLines,
                   QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    int maxLines() const { return m_maxLines; }
    // The lines drawn at `width` (after wrapping, cutting and eliding).
    QStringList visibleLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
    int m_maxLines;
};
