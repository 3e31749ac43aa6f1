#pragma once

#include <QWidget>

class DictionaryModel;
class QLabel;
class QPushButton;

// The Dictation tab's "Suggest from Clipboard History" section over DictionaryModel.
class SuggestionsSectionView : public QWidget {
    Q_OBJECT
public:
    explicit SuggestionsSectionView(DictionaryModel& model, QWidget* parent = nullptr);
    QPushButton* scanButton() const { return m_scan; }
    QWidget* rows() const { return m_rows; }

private:
    void update();
    DictionaryModel& m_model;
    QPushButton* m_scan = nullptr;
    QWidget* m_rows = nullptr;
    QLabel* m_nothing = nullptr;
};
