#pragma once

#include <QColor>
#include <QWidget>

// A clip's one-letter paste shortcut drawn as a small key cap.
class ShortcutKeycap : public QWidget {
    Q_OBJECT
public:
    ShortcutKeycap(const QString& key, bool highlighted, int size, qreal cornerRadius, const QColor& highlightFill,
                   QWidget* parent = nullptr);

    // What the cap shows: the key upper-cased.
    QString text() const { return m_key.toUpper(); }
    void setKey(const QString& key);
    void setHighlighted(bool highlighted);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_key;
    bool m_highlighted;
    int m_size;
    qreal m_cornerRadius;
    QColor m_highlightFill;
};
