#pragma once

#include <QWidget>

class DictionaryModel;
class QLabel;
class QPushButton;

// The Dictation tab's "Dictionary" section over DictionaryModel. Rows are rebuilt only when their
// number changes, so a field keeps its focus and cursor while the user types.
class VocabularySectionView : public QWidget {
    Q_OBJECT
public:
    explicit VocabularySectionView(DictionaryModel& model, QWidget* parent = nullptr);
    QPushButton* addButton() const { return m_add; }
    QLabel* warning() const { return m_warning; }
    QWidget* rows() const { return m_rows; }

protected:
    // Each time the tab comes on screen the rows are read back from the stored lists.
    void showEvent(QShowEvent* event) override;

private:
    void update();
    DictionaryModel& m_model;
    QLabel* m_empty = nullptr;
    QWidget* m_rows = nullptr;
    int m_rowCount = -1;
    QPushButton* m_add = nullptr;
    QLabel* m_warning = nullptr;
};
