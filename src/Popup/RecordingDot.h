#pragma once

#include <QWidget>

class QVariantAnimation;

// The red dot that pulses while dictation listens: it fades between full and 0.35 opacity
// for as long as it is shown, starting again whenever a new dot is shown.
class RecordingDot final : public QWidget {
    Q_OBJECT
public:
    explicit RecordingDot(QWidget* parent = nullptr);
    bool isPulsing() const { return m_pulsing; }
    double opacity() const { return m_opacity; }
    // The endless pulse that drives the opacity.
    QVariantAnimation* pulse() const { return m_pulse; }
    QSize sizeHint() const override { return {9, 9}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    bool m_pulsing = false;
    double m_opacity = 1.0;
    QVariantAnimation* m_pulse;
};
