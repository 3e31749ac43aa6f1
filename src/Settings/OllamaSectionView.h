#pragma once

#include <QWidget>

class EngineModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The Engine tab's "Ollama Connection" section, updated in place when the model changes (so the
// host field keeps its focus while the user types).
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
