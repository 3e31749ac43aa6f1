#pragma once

#include <QWidget>

// A thin separator line across a panel, with space above and below.
class DividerView final : public QWidget {
    Q_OBJECT
public:
    explicit DividerView(int verticalPadding = 2, QWidget* parent = nullptr);
    int verticalPadding() const { return m_padding; }
    QSize sizeHint() const override { return {0, 1 + 2 * m_padding}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_padding;
};
