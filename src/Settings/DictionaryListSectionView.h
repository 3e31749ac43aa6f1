#pragma once

#include <QMap>
#include <QWidget>

#include <functional>

class DictionaryModel;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// What the Dictation tab's two list sections over DictionaryModel share: a caption, the line shown
// while the list is empty, the rows with their remove buttons and problems, and the add button.
// Rows are rebuilt only when their number changes, so a field keeps its focus and cursor while the
// user types.
class DictionaryListSectionView : public QWidget {
    Q_OBJECT
public:
    QPushButton* addButton() const { return m_add; }
    QWidget* rows() const { return m_rows; }

protected:
    struct Texts {
        QString caption;
        QString empty;
        QString add;
        QString remove;  // the remove button's tip
    };
    // Puts a row's fields on its line, before the remove button.
    using FillLine = std::function<void(int index, QWidget* row, QHBoxLayout* line)>;

    DictionaryListSectionView(DictionaryModel& model, Texts texts, QWidget* parent);

    // The section's column, for what a section adds below the add button.
    QVBoxLayout* column() const { return m_column; }
    // The add button adds a row through `append` and puts the focus in that row's field named
    // `field` (any field when the name is null).
    void addRowsWith(const std::function<void()>& append, const QString& field);
    // Makes the rows again when there are `count` of them now; `remove` takes a row away.
    void rebuildRows(int count, const FillLine& fill, const std::function<void(int)>& remove);
    // Each row's own refresh, then its problem; the empty line and the add button follow the list.
    void refreshRows(const std::function<void(int index, QWidget* row)>& refresh, const QMap<int, QString>& problems,
                     bool canAdd);

    DictionaryModel& m_model;

private:
    Texts m_texts;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_rows = nullptr;
    int m_rowCount = -1;
    QPushButton* m_add = nullptr;
};
