#pragma once

#include "Clipboard/ClipItem.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <optional>

class HistoryManagerDetailView;
class Clock;
class HistoryManagerModel;
class HistoryTypeFilterBarView;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QVBoxLayout;
class Workspace;

// The body of the "Clipboard History" window: the sidebar (search, kind chips, the clip list
// and the count line), a divider and the detail pane of the selected clip. Thin over the model.
class HistoryManagerView : public QWidget {
    Q_OBJECT
public:
    // The workspace gives the source programs' icons.
    HistoryManagerView(HistoryManagerModel& model, Workspace& workspace, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {820, 560}; }

    HistoryManagerModel& model() const { return m_model; }
    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    // Null while fewer than two kinds are in the history.
    HistoryTypeFilterBarView* filterBar() const { return m_filterBar; }
    QLabel* emptyListLabel() const { return m_emptyList; }
    QLabel* countLabel() const { return m_count; }
    HistoryManagerDetailView* detail() const { return m_detail; }
    // The list row of a clip id, -1 when it is not listed.
    int rowOf(const QUuid& id) const;

private:
    void render();
    void renderFilterBar();
    void renderList();

    HistoryManagerModel& m_model;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_sidebarLayout = nullptr;
    QWidget* m_filterBox = nullptr;
    HistoryTypeFilterBarView* m_filterBar = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_emptyList = nullptr;
    QLabel* m_count = nullptr;
    HistoryManagerDetailView* m_detail = nullptr;
    QStringList m_rowKeys;
    QHash<QUuid, ClipItem> m_clips;  // the listed clips, for the row painter
};
