#pragma once

#include "Popup/PopupBlockView.h"

class PopupTextField;
class QPushButton;

// An ad-hoc instruction for the copied text, with Run.
class PromptInputView final : public PopupBlockView {
    Q_OBJECT
public:
    PromptInputView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field field) override;
    bool updatesInPlace() const override { return true; }

    PopupTextField* field() const { return m_field; }
    QPushButton* runButton() const { return m_run; }

private:
    void restateButton();
    PopupTextField* m_field;
    QPushButton* m_run;
};
