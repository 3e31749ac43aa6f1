#pragma once

#include <QWidget>

class DictionaryModel;
class QLabel;
class QPushButton;

// The Dictation tab's "Replacement Rules" section over DictionaryModel. Rows are rebuilt only when
// their number changes, so a field keeps its focus and cursor while the user types.
class ReplacementSectionView : public QWidget {
    Q_OBJECT
public:
    explicit ReplacementSectionView(DictionaryModel& model, QWidget* parent = nullptr);
    QPushButton* addButton() const { return m_add; }
    QWidget* rows() const { return m_rows; }

private:
    void update();
    DictionaryModel& m_model;
    QLabel* m_empty = nullptr;
    QWidget* m_rows = nullptr;
    int m_rowCount = -1;
    QPushButton* m_add = nullptr;
};
