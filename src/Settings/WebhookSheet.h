#pragma once

#include <QDialog>

class ActionBuilderModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that edits a webhook destination: the address, checked as it is typed, and the
// body's shape. It writes the settings view's webhook fields; "Save" stores the destination.
class WebhookSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static inline const QString kPlaceholder = QStringLiteral("https://hooks.slack.com/services/T000/B000/XXXXXXXX");

    explicit WebhookSheet(ActionBuilderModel& model, QWidget* parent = nullptr);

    QLineEdit* addressField() const { return m_address; }
    QComboBox* bodyPicker() const { return m_body; }
    QLabel* warning() const { return m_warning; }
    QPushButton* saveButton() const { return m_save; }

private:
    void refresh();

    ActionBuilderModel& m_model;
    QLineEdit* m_address = nullptr;
    QComboBox* m_body = nullptr;
    QLabel* m_warning = nullptr;
    QWidget* m_warningRow = nullptr;
    QPushButton* m_save = nullptr;
};
