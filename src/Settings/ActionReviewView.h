#pragma once

#include <QWidget>

class ActionBuilderModel;
class QComboBox;
class QPushButton;

// The review drawn from its rows: each picker and toggle bound to the settings view's field,
// an imported action's instructions read-only above what it is, the script in a read-only
// monospaced view with its samples, and the button row.
class ActionReviewView : public QWidget {
    Q_OBJECT
public:
    explicit ActionReviewView(ActionBuilderModel& model, QWidget* parent = nullptr);

    // The picker "Send the result to".
    QComboBox* destinationPicker() const { return m_destination; }
    QPushButton* button(const QString& title) const;

private:
    QWidget* makeChoicePicker(const QString& title, const QList<QPair<QString, QString>>& items, QString* field);
    void makeDestinationPicker();
    void addImportedInstructions();

    ActionBuilderModel& m_model;
    QComboBox* m_destination = nullptr;
};
