#pragma once

#include "Settings/DictionaryListSectionView.h"

// The Dictation tab's "Replacement Rules" section over DictionaryModel: a row a rule, what
// dictation heard on the left and what should be written on the right.
class ReplacementSectionView : public DictionaryListSectionView {
    Q_OBJECT
public:
    explicit ReplacementSectionView(DictionaryModel& model, QWidget* parent = nullptr);

private:
    void update();
};
