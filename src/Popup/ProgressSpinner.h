#pragma once

#include <QWidget>

class QVariantAnimation;

// A small indeterminate progress indicator: spokes that turn while it is shown.
class ProgressSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int size = 14, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_size;
    int m_step = 0;
    QVariantAnimation* m_turn;
};
