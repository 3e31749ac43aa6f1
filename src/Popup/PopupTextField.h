#pragma once

#include <QLineEdit>

#include <functional>
#include <memory>

class Clock;
class ClockTimer;

// The popup's one-line text field: Escape (or Ctrl+Period) is the exit command, and the
// field takes the keyboard focus 0.05 s after it is first shown.
class PopupTextField final : public QLineEdit {
    Q_OBJECT
public:
    PopupTextField(const QString& placeholder, Clock& clock, QWidget* parent = nullptr);
    ~PopupTextField() override;

    std::function<void()> onExit;
    static constexpr double kFocusDelay = 0.05;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Clock& m_clock;
    std::unique_ptr<ClockTimer> m_focusTimer;
    bool m_shownOnce = false;
};
