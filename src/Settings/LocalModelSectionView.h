#pragma once

#include <QWidget>

class EngineModel;
class QLabel;
class QProgressBar;
class QPushButton;

// The Engine tab's "Local Model" section: the download, its progress and whether it can run here.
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
