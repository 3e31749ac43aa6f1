#pragma once

#include "Popup/PopupBlockView.h"

// "Translate to…": one row per language; the row's object name is the language.
class LanguageChoiceView final : public PopupBlockView {
    Q_OBJECT
public:
    LanguageChoiceView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field) override {}
};
