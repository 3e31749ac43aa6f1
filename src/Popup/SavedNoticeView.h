#pragma once

#include "Popup/PopupBlockView.h"

// "Saved to <folder>": one click anywhere shows the file in the file manager.
class SavedNoticeView final : public PopupBlockView {
    Q_OBJECT
public:
    SavedNoticeView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field) override {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
