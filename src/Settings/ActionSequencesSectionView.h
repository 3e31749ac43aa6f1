#pragma once

#include "Settings/ActionSequencesModel.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The "Action Sequences" section over ActionSequencesModel: the help text, one editor per
// sequence, the new-sequence row, the red line of a failed save and the window-modal delete
// confirmation. Editors are kept per sequence and refreshed in place, so renaming keeps the
// cursor in its field.
class ActionSequencesSectionView : public QWidget {
    Q_OBJECT
public:
    ActionSequencesSectionView(SettingsModel& settings, ActionSequenceStore& sequences, CustomActionStore& customActions,
                               Workspace& workspace, QWidget* parent = nullptr);

    ActionSequencesModel& model() { return m_model; }
    QLineEdit* newNameField() const { return m_newName; }
    QPushButton* addButton() const { return m_add; }
    // The editor blocks, in the shown order (each named "sequence").
    QList<QWidget*> editorWidgets() const;
    QLabel* saveFailureLabel() const { return m_saveFailed; }
    QMessageBox* openConfirmation() const;

private:
    struct EditorWidgets {
        QWidget* block = nullptr;
        QLineEdit* name = nullptr;
        QWidget* steps = nullptr;
        QPushButton* addStep = nullptr;
        QLabel* status = nullptr;
    };
    void update();
    EditorWidgets makeEditor(const QUuid& id);
    void fillEditor(EditorWidgets& widgets, const ActionSequencesModel::Editor& editor,
                    const QList<TextAction>& choices);
    QWidget* makeStepRow(const ActionSequence& sequence, const ActionSequencesModel::StepRow& row, QWidget* parent);
    void followPendingDelete();

    ActionSequencesModel m_model;
    QVBoxLayout* m_editorList = nullptr;
    QHash<QUuid, EditorWidgets> m_editors;
    QList<QWidget*> m_extraBlocks;
    QLineEdit* m_newName = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_saveFailed = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
