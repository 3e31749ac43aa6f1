#pragma once

#include <QWidget>

class EngineModel;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The Engine tab's three sections, drawn over EngineModel and updated in place when it
// changes (so the host field keeps its focus while the user types).
class EngineSectionView : public QWidget {
    Q_OBJECT
public:
    explicit EngineSectionView(EngineModel& model, QWidget* parent = nullptr);
    QButtonGroup* choices() const { return m_group; }

private:
    void update();
    EngineModel& m_model;
    QButtonGroup* m_group = nullptr;
};

class LocalModelSectionView : public QWidget {
    Q_OBJECT
public:
    explicit LocalModelSectionView(EngineModel& model, QWidget* parent = nullptr);
    QLabel* status() const { return m_status; }
    QPushButton* button() const { return m_button; }

private:
    void update();
    EngineModel& m_model;
    QProgressBar* m_progress = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_unavailable = nullptr;
    QPushButton* m_button = nullptr;
};

class OllamaSectionView : public QWidget {
    Q_OBJECT
public:
    explicit OllamaSectionView(EngineModel& model, QWidget* parent = nullptr);
    QLineEdit* hostField() const { return m_host; }
    QLabel* status() const { return m_status; }
    QPushButton* refreshButton() const { return m_refresh; }
    QComboBox* modelPicker() const { return m_picker; }
    QLabel* warning() const { return m_warning; }
    QLabel* testLine() const { return m_testLine; }
    QPushButton* runTestButton() const { return m_runTest; }
    QWidget* onboarding() const { return m_onboarding; }

private:
    void update();
    void rebuildOnboarding();
    EngineModel& m_model;
    QLineEdit* m_host = nullptr;
    QLabel* m_hostNote = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_refresh = nullptr;
    QWidget* m_onboarding = nullptr;
    int m_onboardingShown = -1;
    QComboBox* m_picker = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_testLine = nullptr;
    QPushButton* m_runTest = nullptr;
};
