#pragma once

#include "Popup/PopupBlockView.h"

class LineClampLabel;
class PopupTextField;
class QPushButton;
class QVBoxLayout;

// Where to save a copied image: a folder name or path, with Browse… and Save.
class FolderInputView final : public PopupBlockView {
    Q_OBJECT
public:
    FolderInputView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field field) override;
    bool updatesInPlace() const override { return true; }

    PopupTextField* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* browseButton() const { return m_browse; }
    // None while the phase has no error.
    LineClampLabel* errorLabel() const { return m_error; }
    static constexpr int kErrorLines = 3;

private:
    void showError();
    void restateButton();

    QVBoxLayout* m_layout;
    PopupTextField* m_field;
    QPushButton* m_browse;
    QPushButton* m_save;
    LineClampLabel* m_error = nullptr;
};
