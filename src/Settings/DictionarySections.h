#pragma once

#include <QWidget>

class DictionarySettings;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The Dictation tab's "Dictionary", "Suggest from Clipboard History" and "Replacement Rules"
// sections over DictionarySettings. Rows are rebuilt only when their number changes, so a
// field keeps its focus and cursor while the user types.
class VocabularySection : public QWidget {
    Q_OBJECT
public:
    explicit VocabularySection(DictionarySettings& model, QWidget* parent = nullptr);
    QPushButton* addButton() const { return m_add; }
    QLabel* warning() const { return m_warning; }
    QWidget* rows() const { return m_rows; }

protected:
    // Each time the tab comes on screen the rows are read back from the stored lists.
    void showEvent(QShowEvent* event) override;

private:
    void update();
    DictionarySettings& m_model;
    QLabel* m_empty = nullptr;
    QWidget* m_rows = nullptr;
    int m_rowCount = -1;
    QPushButton* m_add = nullptr;
    QLabel* m_warning = nullptr;
};

class SuggestionsSection : public QWidget {
    Q_OBJECT
public:
    explicit SuggestionsSection(DictionarySettings& model, QWidget* parent = nullptr);
    QPushButton* scanButton() const { return m_scan; }
    QWidget* rows() const { return m_rows; }

private:
    void update();
    DictionarySettings& m_model;
    QPushButton* m_scan = nullptr;
    QWidget* m_rows = nullptr;
    QLabel* m_nothing = nullptr;
};

class ReplacementSection : public QWidget {
    Q_OBJECT
public:
    explicit ReplacementSection(DictionarySettings& model, QWidget* parent = nullptr);
    QPushButton* addButton() const { return m_add; }
    QWidget* rows() const { return m_rows; }

private:
    void update();
    DictionarySettings& m_model;
    QLabel* m_empty = nullptr;
    QWidget* m_rows = nullptr;
    int m_rowCount = -1;
    QPushButton* m_add = nullptr;
};
