#pragma once

#include <QString>
#include <QWidget>

// The engine's name in a small capsule; an empty name still draws the capsule.
class EngineBadge final : public QWidget {
    Q_OBJECT
public:
    explicit EngineBadge(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
};
