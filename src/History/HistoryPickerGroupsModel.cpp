#include "History/HistoryPickerGroupsModel.h"

#include "Clipboard/HistoryGroupTitles.h"
#include "History/HistoryPickerListModel.h"

HistoryPickerGroupsModel::HistoryPickerGroupsModel(const HistoryPickerListModel& list, HistorySearchCaches& caches,
                                                   UserDefaults& defaults, HistoryWork work, QObject* parent)
    : QObject(parent), m_list(list), m_caches(caches), m_defaults(defaults), m_work(work) {}

bool HistoryPickerGroupsModel::everyGroupOpen() const { return !m_list.debouncedSearch().isEmpty(); }

QList<ClipGrouping::Row> HistoryPickerGroupsModel::rows() const {
    const bool forced = everyGroupOpen();
    RowsMemo& memo = m_rowsMemo;
    if (!memo.valid || memo.revision != m_revision || memo.forced != forced || memo.expanded != m_expanded) {
        memo.rows = ClipGrouping::rows(m_entries, m_expanded, forced);
        memo.revision = m_revision;
        memo.forced = forced;
        memo.expanded = m_expanded;
        memo.valid = true;
    }
    return memo.rows;
}

void HistoryPickerGroupsModel::refresh() {
    const quint64 generation = ++m_generation;
    if (!m_list.isGroupMode()) {
        m_pending = false;
        if (!m_entries.isEmpty()) {
            m_entries.clear();
            ++m_revision;
        }
        return;
    }
    const ClipGrouping::Titles titles = HistoryGroupTitles::stored(m_defaults);
    const QList<ClipItem> items = m_list.filtered();
    m_pending = true;
    const auto group = [items, titles, caches = &m_caches, scratch = m_scratch] {
        std::unique_ptr<ClipGroupingScratch::Arrays> arrays = scratch->take();
        QList<ClipGrouping::Entry> entries = ClipGrouping::organize(items, titles, *caches, *arrays);
        scratch->give(std::move(arrays));
        return entries;
    };
    runHistoryWork<QList<ClipGrouping::Entry>>(
        this, m_work, group, [this, generation](QList<ClipGrouping::Entry> entries) { land(generation, std::move(entries)); });
}

void HistoryPickerGroupsModel::land(quint64 generation, QList<ClipGrouping::Entry> entries) {
    if (generation != m_generation || !m_list.isGroupMode()) return;
    m_pending = false;
    m_entries = std::move(entries);
    ++m_revision;
    HistoryGroupTitles::remember(ClipGrouping::titles(m_entries), m_defaults);
    Q_EMIT landed();
}
