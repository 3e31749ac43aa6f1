#pragma once

#include "Popup/PopupBlockView.h"

class EngineBadge;
class LineClampLabel;

// An action at work: spinner, title, engine badge, cancel, and the start of the streamed text.
class RunningView final : public PopupBlockView {
    Q_OBJECT
public:
    RunningView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field field) override;
    bool updatesInPlace() const override { return true; }

    EngineBadge* badge() const { return m_badge; }
    LineClampLabel* partialLabel() const { return m_partial; }
    static constexpr int kPartialLines = 6;

private:
    void restate();
    LineClampLabel* m_title;
    EngineBadge* m_badge;
    LineClampLabel* m_partial;
};
