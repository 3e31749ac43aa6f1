#pragma once

#include <QWidget>

class EngineModel;
class QButtonGroup;

// The Engine tab's first section: which engine runs the actions, drawn over EngineModel.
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
