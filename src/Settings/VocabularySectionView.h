#pragma once

#include "Settings/DictionaryListSectionView.h"

// The Dictation tab's "Dictionary" section over DictionaryModel: a row a word or phrase, and a
// warning when the list grows too long.
class VocabularySectionView : public DictionaryListSectionView {
    Q_OBJECT
public:
    explicit VocabularySectionView(DictionaryModel& model, QWidget* parent = nullptr);
    QLabel* warning() const { return m_warning; }

protected:
    // Each time the tab comes on screen the rows are read back from the stored lists.
    void showEvent(QShowEvent* event) override;

private:
    void update();
    QLabel* m_warning = nullptr;
};
