#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

// A clip's one-letter paste shortcut drawn as a small key cap.
class ShortcutKeycapView : public QWidget {
    Q_OBJECT
public:
    ShortcutKeycapView(const QString& key, bool highlighted, int size, qreal cornerRadius, const QColor& highlightFill,
                   QWidget* parent = nullptr);

    // What the cap shows: the key upper-cased.
    QString text() const { return m_key.toUpper(); }
    void setKey(const QString& key);
    void setHighlighted(bool highlighted);
    QSize sizeHint() const override { return {m_size, m_size}; }
    // The same cap drawn into `rect` (list rows paint it without a widget).
    static void paint(QPainter& painter, const QRectF& rect, const QString& key, bool highlighted, qreal cornerRadius,
                      const QColor& highlightFill);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_key;
    bool m_highlighted;
    int m_size;
    qreal m_cornerRadius;
    QColor m_highlightFill;
};
