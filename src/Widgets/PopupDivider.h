#pragma once

#include <QWidget>

// A thin separator line across the popup, with space above and below.
class PopupDivider final : public QWidget {
    Q_OBJECT
public:
    explicit PopupDivider(int verticalPadding = 2, QWidget* parent = nullptr);
    int verticalPadding() const { return m_padding; }
    QSize sizeHint() const override { return {0, 1 + 2 * m_padding}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_padding;
};
