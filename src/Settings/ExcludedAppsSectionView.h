#pragma once

#include "Settings/ExcludedAppsModel.h"

#include <QWidget>

class ExcludedApps;
class QGridLayout;
class QPushButton;
class QToolButton;
class SettingsModel;
class Workspace;

// The section's widgets, redrawn whenever the excluded-apps list changes.
class ExcludedAppsSectionView : public QWidget {
    Q_OBJECT
public:
    ExcludedAppsSectionView(SettingsModel& settings, ExcludedApps& excludedApps, Workspace& workspace,
                            QWidget* parent = nullptr);

    ExcludedAppsModel& model() { return m_model; }
    QPushButton* addMenuButton() const { return m_add; }
    QPushButton* toggleButton() const { return m_toggle; }
    // Opens the window-modal "*.desktop" dialog over the XDG application folders.
    void browse();

private:
    void redraw();

    SettingsModel& m_settings;
    ExcludedApps& m_excludedApps;
    ExcludedAppsModel m_model;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    QPushButton* m_toggle = nullptr;
    QPushButton* m_add = nullptr;
};
