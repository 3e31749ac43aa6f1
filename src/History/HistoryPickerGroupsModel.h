#pragma once

#include "Clipboard/ClipGrouping.h"
#include "Clipboard/ClipItem.h"
#include "History/HistoryWork.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class HistoryPickerListModel;
class UserDefaults;

// The picker's Groups mode: the filtered clips organised into groups (worked out off the main
// thread), which groups are open, and the rows they make. Titles are remembered across openings.
class HistoryPickerGroupsModel : public QObject {
    Q_OBJECT
public:
    HistoryPickerGroupsModel(const HistoryPickerListModel& list, HistorySearchCaches& caches, UserDefaults& defaults,
                             HistoryWork work, QObject* parent = nullptr);

    const QList<ClipGrouping::Entry>& entries() const { return m_entries; }
    const QSet<QString>& expanded() const { return m_expanded; }
    // Moves on every time new groups land.
    quint64 revision() const { return m_revision; }
    // True while a grouping is being worked out.
    bool isPending() const { return m_pending; }
    // The rows on screen: headers, and the members of open groups (of every group while a query shows).
    QList<ClipGrouping::Row> rows() const;
    // Visits the clip of each row in order, as `rows` would list them, without building the rows:
    // `visit(index, clip)` returns true to stop. Gives the number of rows visited.
    template <typename F>
    int walk(F visit) const;

    // Groups the list's clips again (in Groups mode), or drops the groups (outside it).
    void refresh();
    void expand(const QString& key) { m_expanded.insert(key); }
    void collapse(const QString& key) { m_expanded.remove(key); }
    void collapseAll() { m_expanded.clear(); }

Q_SIGNALS:
    // New groups landed.
    void landed();

private:
    bool everyGroupOpen() const;
    void land(quint64 generation, QList<ClipGrouping::Entry> entries);

    const HistoryPickerListModel& m_list;
    HistorySearchCaches& m_caches;
    // Shared with the groupings still running on workers, which may outlive this model.
    const std::shared_ptr<ClipGroupingScratch> m_scratch = std::make_shared<ClipGroupingScratch>();
    UserDefaults& m_defaults;
    const HistoryWork m_work;
    QList<ClipGrouping::Entry> m_entries;
    QSet<QString> m_expanded;
    quint64 m_revision = 0;
    quint64 m_generation = 0;
    bool m_pending = false;

    struct RowsMemo {
        quint64 revision = 0;
        QSet<QString> expanded;
        bool forced = false;
        QList<ClipGrouping::Row> rows;
        bool valid = false;
    };
    mutable RowsMemo m_rowsMemo;
};

template <typename F>
int HistoryPickerGroupsModel::walk(F visit) const {
    const bool forced = everyGroupOpen();
    int index = 0;
    for (const ClipGrouping::Entry& entry : m_entries) {
        if (const ClipItem* clip = entry.asSingle()) {
            if (visit(index++, *clip)) return index;
            continue;
        }
        const ClipGroup& group = *entry.asGroup();
        if (visit(index++, group.items.first())) return index;
        if (forced || m_expanded.contains(group.key))
            for (const ClipItem& clip : group.items)
                if (visit(index++, clip)) return index;
    }
    return index;
}
