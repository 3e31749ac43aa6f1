#pragma once

#include "Settings/CustomActionListModel.h"

#include <QMap>
#include <optional>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <QMessageBox>
class QVBoxLayout;
class SettingsModel;

// The rows of the user's actions above the builder area: chips, usage, the row buttons and
// menus, drag and drop, the unfolded script, the caption and "Show All". The confirmation,
// the alerts and the file dialogs are window-modal and opened with open(), so the popup and
// the clipboard watcher never wait on them.
class CustomActionListView : public QWidget {
    Q_OBJECT
public:
    explicit CustomActionListView(SettingsModel& view, QWidget* parent = nullptr);

    CustomActionListModel& list() const { return m_list; }
    // The row widget of an action, if it is shown.
    QWidget* rowWidget(const QUuid& id) const { return m_rows.value(id); }
    QMessageBox* deleteConfirmation() const { return m_confirmation.data(); }
    QMessageBox* alert() const { return m_alert.data(); }

    void openImportDialog();
    void openSaveDialog(const QUuid& id);
    void showAlert(const CustomActionListModel::Alert& alert);

    // A row's drag runs a nested event loop: the rows stay until it ends.
    void beginDrag() { m_dragging = true; }
    void endDrag();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void scheduleRebuild();
    void rebuild();
    void restyleDropTarget();
    void followDeleteConfirmation();

    CustomActionListModel& m_list;
    QVBoxLayout* m_layout = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_footer = nullptr;
    struct Footer {
        std::optional<QString> caption;
        std::optional<CustomActionListModel::ToggleButton> toggle;
        bool operator==(const Footer&) const = default;
    };
    Footer m_footerShown;
    QMap<QUuid, QWidget*> m_rows;
    QList<CustomActionListModel::Row> m_shown;
    bool m_rebuildQueued = false;
    bool m_dragging = false;
    bool m_rebuildAfterDrag = false;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_alert;
};
