#pragma once

#include "Images/ColorAnalyzer.h"

#include <QWidget>

// One colour as a dot, with a faint ring inside its edge so light colours stay visible.
class ColorSwatch final : public QWidget {
    Q_OBJECT
public:
    ColorSwatch(const ColorAnalyzer::DominantColor& color, int size, QWidget* parent = nullptr);
    QColor color() const;
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorAnalyzer::DominantColor m_color;
    int m_size;
};
