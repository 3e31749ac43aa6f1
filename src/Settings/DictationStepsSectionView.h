#pragma once

#include <QWidget>

class DictationStepsModel;
class SettingsModel;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

// The "After Dictation" section over DictationStepsModel: the switch, the templates, the
// steps with their buttons, the "Add Step" menu, the summary and the notes.
class DictationStepsSectionView : public QWidget {
    Q_OBJECT
public:
    explicit DictationStepsSectionView(SettingsModel& settings, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return m_switch; }
    QWidget* templates() const { return m_templates; }
    QWidget* steps() const { return m_steps; }
    QPushButton* addStep() const { return m_add; }
    QLabel* savedNote() const { return m_saved; }
    QLabel* warning() const { return m_warning; }
    QLabel* summary() const { return m_summary; }
    QWidget* pasteNote() const { return m_paste; }
    QPushButton* accessibilityButton() const { return m_grant; }

protected:
    // Coming on screen reads the stored list.
    void showEvent(QShowEvent* event) override;

private:
    void update();
    SettingsModel& m_settings;  // the built-ins model behind a step's details, made when one opens
    DictationStepsModel& m_model;
    QCheckBox* m_switch = nullptr;
    QLabel* m_saved = nullptr;
    QWidget* m_templates = nullptr;
    QLabel* m_warning = nullptr;
    QWidget* m_steps = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_summary = nullptr;
    QWidget* m_paste = nullptr;
    QPushButton* m_grant = nullptr;
    QLabel* m_grantNote = nullptr;
    QLabel* m_grantAnswer = nullptr;
};
