#pragma once

#include <QWidget>

class AIToolsModel;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The "AI Tools (MCP)" section, drawn over AIToolsModel. Coming on screen and the program
// becoming active rescan the clients' extension folders.
class AIToolsSectionView : public QWidget {
    Q_OBJECT
public:
    explicit AIToolsSectionView(AIToolsModel& model, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return m_switch; }
    QLabel* problem() const { return m_problem; }
    QWidget* details() const { return m_details; }
    QPushButton* claudeButton() const { return m_claudeButton; }
    QLabel* claudeStatus() const { return m_claudeStatus; }
    QLabel* claudeError() const { return m_claudeError; }
    QPushButton* zentokButton() const { return m_zentokButton; }
    QLabel* zentokStatus() const { return m_zentokStatus; }
    QToolButton* manualDisclosure() const { return m_disclosure; }
    QWidget* manualSetup() const { return m_manual; }
    QPlainTextEdit* snippet() const { return m_snippet; }
    QPushButton* copyButton() const { return m_copy; }
    QLabel* tokenProblemLabel() const { return m_tokenProblem; }
    QLabel* tokenPlaceLabel() const { return m_tokenPlace; }
    QPushButton* regenerateButton() const { return m_regenerate; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();
    AIToolsModel& m_model;
    QCheckBox* m_switch = nullptr;
    QLabel* m_problem = nullptr;
    QLabel* m_tokenProblem = nullptr;
    QLabel* m_tokenPlace = nullptr;
    QWidget* m_details = nullptr;
    QPushButton* m_claudeButton = nullptr;
    QLabel* m_claudeStatus = nullptr;
    QLabel* m_claudeError = nullptr;
    QPushButton* m_zentokButton = nullptr;
    QLabel* m_zentokStatus = nullptr;
    QLabel* m_zentokError = nullptr;
    QToolButton* m_disclosure = nullptr;
    QWidget* m_manual = nullptr;
    QPlainTextEdit* m_snippet = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_regenerate = nullptr;
};
