#include "History/HistoryPickerModel.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/HistoryGroupTitles.h"
#include "History/HistoryTypeFilter.h"
#include "Platform/KeyLabel.h"
#include "Base/PoolTask.h"
#include "Base/TextUtil.h"
#include "Platform/UserDefaults.h"

#include <algorithm>

const QString HistoryPickerModel::kGroups = QStringLiteral("Groups");
const QString HistoryPickerModel::kPrompt = QStringLiteral("Prompt");
const QString HistoryPickerModel::kStack = QStringLiteral("Stack");
const QString HistoryPickerModel::kFollowUpID = QStringLiteral("history.continue-follow-up");

namespace {

// Two lists are the same list when they share their storage: the store's list detaches on
// every change while a copy of it is held, so this is an exact and cheap change test.
bool sameList(const QList<ClipItem>& a, const QList<ClipItem>& b) {
    return a.size() == b.size() && a.constData() == b.constData();
}

QList<QUuid> idsOf(const QList<ClipItem>& items) {
    QList<QUuid> out;
    out.reserve(items.size());
    for (const ClipItem& c : items) out.append(c.id);
    return out;
}

struct GroupingKey {
    bool active = false;
    QString query;
    quint64 itemIDs = 0;  // revision of the store's id list
    bool operator==(const GroupingKey&) const = default;
};

struct SemanticKey {
    QString query;
    quint64 itemIDs = 0;
    bool operator==(const SemanticKey&) const = default;
};

}  // namespace

// The values the reactions watch, as they were after the last pass.
struct HistoryPickerModel::Seen {
    QList<ClipItem> items;  // the store's list, held to notice any change
    QList<QUuid> itemIDs;
    quint64 itemIDsRevision = 0;
    QString debounced;
    QStringList available;
    GroupingKey grouping;
    SemanticKey semantic;
    int selection = 0;
    QList<QUuid> filteredIDs;
    QList<ClipItem> filteredList;  // the memo's list the ids were read from
    std::optional<QUuid> selectedID;
    // For the views' signals.
    QList<ClipItem> rowsItems;
    quint64 rowsGroups = 0;
    QSet<QString> rowsExpanded;
    std::optional<QList<StackActionChoice>> rowsChoices;
    bool rowsGroupMode = false;
    QList<QUuid> rowsFiltered;
};

// Derived values kept only while every input they were made from is unchanged.
struct HistoryPickerModel::Memo {
    QList<ClipItem> searchItems;
    QString searchQuery;
    QList<ClipItem> searchResult;
    bool searchValid = false;

    QList<ClipItem> availableItems;
    QStringList available;
    bool availableValid = false;

    QList<ClipItem> filterItems;
    QList<ClipItem> filterBase;
    std::optional<QString> filterType;
    QList<ClipItem> filterResult;
    bool filterValid = false;

    quint64 groupRevision = 0;
    quint64 rowsRevision = 0;
    QSet<QString> rowsExpanded;
    bool rowsForced = false;
    QList<ClipGrouping::Row> rows;
    bool rowsValid = false;
};

HistoryPickerModel::HistoryPickerModel(ClipboardHistoryStore& store, UserDefaults& defaults, HistoryPickerHost host,
                                       Clock& clock, Work work, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_defaults(defaults),
      m_host(std::move(host)),
      m_clock(clock),
      m_work(work),
      m_seen(std::make_unique<Seen>()),
      m_memo(std::make_unique<Memo>()) {
    connect(&m_store, &ClipboardHistoryStore::itemsChanged, this, [this] { react(); });
    connect(&m_store, &ClipboardHistoryStore::pauseChanged, this, &HistoryPickerModel::stateChanged);
}

HistoryPickerModel::~HistoryPickerModel() = default;

const QList<HistoryActionPill>& HistoryPickerModel::modePills() {
    static const QList<HistoryActionPill> pills = {
        {kGroups, QStringLiteral("folder"),
         QStringLiteral("Group related clips (%1)").arg(KeyLabel::label(QStringLiteral("cmd-shift-g"))),
         QColor(48, 176, 199)},
        {kPrompt, QStringLiteral("sparkles"),
         QStringLiteral("Ad-hoc prompt mode (%1)").arg(KeyLabel::label(QStringLiteral("cmd-shift-p"))),
         QColor(175, 82, 222)},
        {kStack, QStringLiteral("square.stack"),
         QStringLiteral("Build a paste stack (%1)").arg(KeyLabel::label(QStringLiteral("cmd-shift-s"))),
         QColor(255, 45, 85)},
    };
    return pills;
}

bool HistoryPickerModel::isModePill(const QString& title) {
    const auto& pills = modePills();
    return std::any_of(pills.begin(), pills.end(), [&](const HistoryActionPill& p) { return p.title == title; });
}

const StackActionChoice& HistoryPickerModel::followUpChoice() {
    static const StackActionChoice choice = [] {
        TextAction action;
        action.id = kFollowUpID;
        action.title = QStringLiteral("Continue");
        action.systemImage = QStringLiteral("arrow.turn.down.right");
        return StackActionChoice{kFollowUpID, QStringLiteral("Continue with a follow-up prompt…"), action, std::nullopt};
    }();
    return choice;
}

// --- Lifecycle ---

void HistoryPickerModel::start() {
    if (m_started) return;
    m_started = true;
    // The watched values start from what is there now; only later changes react.
    m_seen->items = m_store.items();
    m_seen->itemIDs = idsOf(m_seen->items);
    m_seen->debounced = m_debouncedSearch;
    m_seen->available = availableTypes();
    m_seen->grouping = {isGroupMode(), m_debouncedSearch, m_seen->itemIDsRevision};
    m_seen->semantic = {m_debouncedSearch, m_seen->itemIDsRevision};
    m_focus = Focus::search;
    m_selection = defaultSelection();
    m_seen->selection = m_selection;
    m_seen->filteredList = filtered();
    m_seen->filteredIDs = idsOf(m_seen->filteredList);
    notifySelection();
    m_seen->selectedID = selectedItem() ? std::optional<QUuid>(selectedItem()->id) : std::nullopt;
    refreshGroupEntries();
    refreshSemanticResults();
    Q_EMIT focusChanged();
    react();
}

// --- Setters ---

void HistoryPickerModel::setSearch(const QString& text) {
    if (text == m_search) return;
    m_search = text;
    activity();
    scheduleSettle();
    Q_EMIT searchChanged();
    react();
}

void HistoryPickerModel::setSelection(int index) {
    if (index == m_selection) return;
    m_selection = index;
    react();
}

void HistoryPickerModel::setTypeFilter(const std::optional<QString>& value) {
    if (value == m_typeFilter) return;
    const auto old = m_typeFilter;
    m_typeFilter = value;
    modeChange(old, value);
    react();
}

void HistoryPickerModel::setActionSelection(int index) {
    if (index == m_actionSelection) return;
    m_actionSelection = index;
    react();
}

void HistoryPickerModel::setHoveredItem(const std::optional<QUuid>& id) {
    if (id == m_hoveredItem) return;
    m_hoveredItem = id;
    Q_EMIT stateChanged();
}

void HistoryPickerModel::setFocus(Focus focus) {
    if (focus == m_focus) return;
    m_focus = focus;
    Q_EMIT focusChanged();
}

void HistoryPickerModel::setHovering(bool inside) {
    if (m_host.onHoverChange) m_host.onHoverChange(inside);
}

void HistoryPickerModel::requestActionChooser() {
    if (m_actionChoices) return;
    if (const auto clip = selectedItem()) openActionChooserFor(*clip);
}

void HistoryPickerModel::activity() {
    if (m_host.onActivity) m_host.onActivity();
}

void HistoryPickerModel::notifySelection() {
    if (m_host.onSelectionChange) m_host.onSelectionChange(selectedItem());
}

// --- Derived ---

QString HistoryPickerModel::tagOf(const ClipItem& clip) const {
    return m_host.typeTag ? m_host.typeTag(clip) : QStringLiteral("Text");
}

QStringList HistoryPickerModel::availableTypes() const {
    const QList<ClipItem>& items = m_store.items();
    if (!m_memo->availableValid || !sameList(items, m_memo->availableItems)) {
        m_memo->available = HistoryTypeFilter::available(items, [this](const ClipItem& c) { return tagOf(c); });
        m_memo->availableItems = items;
        m_memo->availableValid = true;
    }
    return m_memo->available;
}

bool HistoryPickerModel::availableContains(const QString& tag) const { return availableTypes().contains(tag); }

QList<ClipItem> HistoryPickerModel::baseList() const {
    if (m_semanticResults && m_semanticResults->query == m_debouncedSearch) return m_semanticResults->items;
    const QList<ClipItem>& items = m_store.items();
    if (!m_memo->searchValid || m_memo->searchQuery != m_debouncedSearch || !sameList(items, m_memo->searchItems)) {
        m_memo->searchResult = ClipboardHistoryStore::searchIn(items, m_debouncedSearch);
        m_memo->searchItems = items;
        m_memo->searchQuery = m_debouncedSearch;
        m_memo->searchValid = true;
    }
    return m_memo->searchResult;
}

QList<ClipItem> HistoryPickerModel::filtered() const {
    if (isPromptMode()) return m_store.search(QString());
    const QList<ClipItem> base = baseList();
    if (!m_typeFilter || !availableContains(*m_typeFilter)) return base;
    const QList<ClipItem>& items = m_store.items();
    if (!m_memo->filterValid || m_memo->filterType != m_typeFilter || !sameList(base, m_memo->filterBase) ||
        !sameList(items, m_memo->filterItems)) {
        QList<ClipItem> out;
        for (const ClipItem& c : base)
            if (tagOf(c) == *m_typeFilter) out.append(c);
        m_memo->filterResult = out;
        m_memo->filterBase = base;
        m_memo->filterItems = items;
        m_memo->filterType = m_typeFilter;
        m_memo->filterValid = true;
    }
    return m_memo->filterResult;
}

QList<ClipGrouping::Row> HistoryPickerModel::groupedRows() const {
    const bool forced = !m_debouncedSearch.isEmpty();
    Memo& memo = *m_memo;
    if (!memo.rowsValid || memo.rowsRevision != memo.groupRevision || memo.rowsForced != forced ||
        memo.rowsExpanded != m_expandedGroups) {
        memo.rows = ClipGrouping::rows(m_groupEntries, m_expandedGroups, forced);
        memo.rowsRevision = memo.groupRevision;
        memo.rowsForced = forced;
        memo.rowsExpanded = m_expandedGroups;
        memo.rowsValid = true;
    }
    return memo.rows;
}

// Visits the clip of each grouped row in order, as `groupedRows` would list them, without
// building the rows: `visit(index, clip)` returns true to stop. Gives the number of rows visited.
template <typename F>
int HistoryPickerModel::walkGroupedRows(F visit) const {
    const bool forced = !m_debouncedSearch.isEmpty();
    int index = 0;
    for (const ClipGrouping::Entry& entry : m_groupEntries) {
        if (const ClipItem* clip = entry.asSingle()) {
            if (visit(index++, *clip)) return index;
            continue;
        }
        const ClipGroup& group = *entry.asGroup();
        if (visit(index++, group.items.first())) return index;
        if (forced || m_expandedGroups.contains(group.key))
            for (const ClipItem& clip : group.items)
                if (visit(index++, clip)) return index;
    }
    return index;
}

QList<ClipItem> HistoryPickerModel::visibleClips(int limit) const {
    if (!isGroupMode()) return filtered().mid(0, limit);
    QList<ClipItem> out;
    walkGroupedRows([&](int, const ClipItem& clip) {
        if (out.size() >= limit) return true;
        out.append(clip);
        return false;
    });
    return out;
}

int HistoryPickerModel::visibleCount() const {
    return isGroupMode() ? walkGroupedRows([](int, const ClipItem&) { return false; }) : int(filtered().size());
}

std::optional<ClipItem> HistoryPickerModel::selectedItem() const {
    if (m_selection < 0) return std::nullopt;
    if (isGroupMode()) {
        std::optional<ClipItem> found;
        walkGroupedRows([&](int i, const ClipItem& clip) {
            if (i != m_selection) return false;
            found = clip;
            return true;
        });
        if (found) return found;
    }
    // Past the grouped rows, Groups mode reads the flat list, as the selection rule has it.
    const auto list = filtered();
    if (m_selection < list.size()) return list[m_selection];
    return std::nullopt;
}

int HistoryPickerModel::defaultSelection() const {
    int first = -1;
    const auto unpinned = [&](int i, const ClipItem& clip) {
        if (clip.pinned) return false;
        first = i;
        return true;
    };
    if (isGroupMode()) {
        walkGroupedRows(unpinned);
    } else {
        const auto list = filtered();
        for (int i = 0; i < list.size() && first < 0; ++i) unpinned(i, list[i]);
    }
    return std::max(first, 0);
}

QString HistoryPickerModel::fieldPlaceholder() const {
    if (!isPromptMode()) return QStringLiteral("Search clipboard history");
    if (m_continueTarget)
        if (const auto label = m_continueTarget->generatedByLabel())
            return QStringLiteral("Follow up on the %1 result — type what to change…").arg(*label);
    return QStringLiteral("Type a prompt to run on the selected clip…");
}

bool HistoryPickerModel::hasShortcuts() const {
    const auto& items = m_store.items();
    return std::any_of(items.begin(), items.end(), [](const ClipItem& c) { return c.shortcut.has_value(); });
}

std::optional<int> HistoryPickerModel::stackOrder(const ClipItem& clip) const {
    for (int i = 0; i < m_stack.size(); ++i)
        if (m_stack[i].id == clip.id) return i + 1;
    return std::nullopt;
}

bool HistoryPickerModel::isSettling() const {
    return (m_settleTimer && m_settleTimer->isActive()) || m_searchPending || m_groupPending;
}

quint64 HistoryPickerModel::groupingRevision() const { return m_memo->groupRevision; }

// --- Reactions ---

void HistoryPickerModel::clampSelection() {
    const int count = visibleCount();
    m_selection = std::min(m_selection, std::max(count - 1, 0));
}

void HistoryPickerModel::clearContinueTargetIfRetargeted() {
    if (!m_continueTarget) return;
    const auto selected = selectedItem();
    if (!selected || selected->id != m_continueTarget->id) m_continueTarget.reset();
}

void HistoryPickerModel::modeChange(const std::optional<QString>& oldValue, const std::optional<QString>& newValue) {
    const auto isA = [](const std::optional<QString>& v, const QString& name) { return v == name; };
    m_selection = defaultSelection();
    setFocus(Focus::search);
    m_assigningShortcutFor.reset();
    if (isA(oldValue, kPrompt) != isA(newValue, kPrompt) && !m_search.isEmpty()) {
        m_search.clear();
        scheduleSettle();
        Q_EMIT searchChanged();
        activity();
    }
    if (isA(oldValue, kStack) != isA(newValue, kStack)) {
        m_stack.clear();
        m_stackActionsCache.clear();
        m_actionChoices.reset();
        m_actionChooserItem.reset();
    }
    if (isA(newValue, kPrompt) && m_continueTarget) {
        const auto list = filtered();
        for (int i = 0; i < list.size(); ++i)
            if (list[i].id == m_continueTarget->id) {
                m_selection = i;
                break;
            }
    } else {
        m_continueTarget.reset();
    }
    if (isA(oldValue, kGroups) != isA(newValue, kGroups)) {
        m_expandedGroups.clear();
        refreshGroupEntries();
        // The refresh just made stands for the grouping key's own.
        m_seen->grouping = {isGroupMode(), m_debouncedSearch, m_seen->itemIDsRevision};
        if (m_groupPending) m_defaultSelectionOnGroups = true;
        else m_selection = defaultSelection();
    }
    activity();
}

void HistoryPickerModel::react() {
    if (!m_started) return;
    if (m_reacting) return;  // the running pass loops until nothing changes
    m_reacting = true;
    Seen& seen = *m_seen;
    for (int pass = 0; pass < 16; ++pass) {
        bool changed = false;
        const QList<ClipItem>& items = m_store.items();
        if (!sameList(items, seen.items)) {
            seen.items = items;
            QList<QUuid> ids = idsOf(items);
            if (ids != seen.itemIDs) {
                seen.itemIDs = std::move(ids);
                ++seen.itemIDsRevision;
            }
        }
        if (seen.debounced != m_debouncedSearch) {
            seen.debounced = m_debouncedSearch;
            if (!isPromptMode()) m_selection = defaultSelection();
            changed = true;
        }
        const QStringList available = availableTypes();
        if (available != seen.available) {
            seen.available = available;
            if (m_typeFilter && !isModePill(*m_typeFilter) && !available.contains(*m_typeFilter)) {
                const auto old = m_typeFilter;
                m_typeFilter.reset();
                modeChange(old, std::nullopt);
            }
            changed = true;
        }
        const GroupingKey grouping{isGroupMode(), m_debouncedSearch, seen.itemIDsRevision};
        if (grouping != seen.grouping) {
            seen.grouping = grouping;
            refreshGroupEntries();
            changed = true;
        }
        const QList<ClipItem> list = filtered();
        bool filteredChanged = false;
        if (!sameList(list, seen.filteredList)) {
            seen.filteredList = list;
            QList<QUuid> ids = idsOf(list);
            if (ids != seen.filteredIDs) {
                seen.filteredIDs = std::move(ids);
                filteredChanged = true;
            }
        }
        if (m_selection != seen.selection || filteredChanged) {
            seen.selection = m_selection;
            notifySelection();
            clearContinueTargetIfRetargeted();
            changed = true;
        }
        const SemanticKey semantic{m_debouncedSearch, seen.itemIDsRevision};
        if (semantic != seen.semantic) {
            seen.semantic = semantic;
            refreshSemanticResults();
            changed = true;
        }
        if (!changed) break;
    }
    m_reacting = false;

    const bool groupMode = isGroupMode();
    const QList<ClipItem>& items = m_store.items();
    if (!sameList(items, seen.rowsItems) || seen.rowsGroups != m_memo->groupRevision ||
        seen.rowsExpanded != m_expandedGroups || seen.rowsChoices != m_actionChoices || seen.rowsGroupMode != groupMode ||
        seen.rowsFiltered != seen.filteredIDs) {
        seen.rowsItems = items;
        seen.rowsGroups = m_memo->groupRevision;
        seen.rowsExpanded = m_expandedGroups;
        seen.rowsChoices = m_actionChoices;
        seen.rowsGroupMode = groupMode;
        seen.rowsFiltered = seen.filteredIDs;
        Q_EMIT rowsChanged();
    }
    const auto selected = selectedItem();
    const std::optional<QUuid> selectedID = selected ? std::optional<QUuid>(selected->id) : std::nullopt;
    if (selectedID != seen.selectedID || m_selection != seen.selection) {
        seen.selectedID = selectedID;
        Q_EMIT selectionChanged();
    }
    Q_EMIT stateChanged();
}

// --- Settling and the background refreshes ---

template <typename T>
static QCoro::Task<> backgroundWork(QPointer<HistoryPickerModel> self, std::function<T()> compute,
                                    std::function<void(T)> land) {
    auto task = onPool(std::move(compute));
    T result = co_await task;
    if (self) land(std::move(result));
}

template <typename T>
void HistoryPickerModel::runWork(std::function<T()> compute, std::function<void(T)> land) {
    if (m_work == Work::inlineWork) {
        land(compute());
        return;
    }
    backgroundWork<T>(QPointer<HistoryPickerModel>(this), std::move(compute), std::move(land));
}

void HistoryPickerModel::scheduleSettle() {
    ++m_settleGeneration;
    m_settleTimer.reset();
    m_searchPending = false;
    if (m_search == m_debouncedSearch) return;
    const quint64 generation = m_settleGeneration;
    m_settleTimer = m_clock.schedule(kSettleSeconds, [this, generation] { settleNow(generation); });
}

void HistoryPickerModel::settleNow(quint64 generation) {
    if (generation != m_settleGeneration) return;
    const QString query = m_search;
    if (m_work == Work::inlineWork || isPromptMode()) {
        m_debouncedSearch = query;
        react();
        logSettled(query);
        return;
    }
    // The search runs off the main thread over the list as it is now; it lands only if the
    // query is still the one typed and the list has not changed under it.
    m_searchPending = true;
    const QList<ClipItem> items = m_store.items();
    runWork<QList<ClipItem>>([items, query] { return ClipboardHistoryStore::searchIn(items, query); },
                             [this, generation, items, query](QList<ClipItem> result) {
                                 if (generation != m_settleGeneration || m_search != query) return;
                                 m_searchPending = false;
                                 m_memo->searchItems = items;
                                 m_memo->searchQuery = query;
                                 m_memo->searchResult = std::move(result);
                                 m_memo->searchValid = true;
                                 m_debouncedSearch = query;
                                 react();
                                 logSettled(query);
                             });
}

// The list shows a query's results from here: someone driving the picker waits for this line.
// Only the query's length is written, never the text.
void HistoryPickerModel::logSettled(const QString& query) const {
    m_logger.info(QStringLiteral("Search shows its results at %1 characters").arg(TextUtil::characterCount(query)));
}

void HistoryPickerModel::refreshGroupEntries() {
    const quint64 generation = ++m_groupGeneration;
    if (!isGroupMode()) {
        m_groupPending = false;
        m_defaultSelectionOnGroups = false;
        if (!m_groupEntries.isEmpty()) {
            m_groupEntries.clear();
            ++m_memo->groupRevision;
        }
        return;
    }
    const ClipGrouping::Titles titles = HistoryGroupTitles::stored(m_defaults);
    const QList<ClipItem> items = filtered();
    m_groupPending = true;
    runWork<QList<ClipGrouping::Entry>>([items, titles] { return ClipGrouping::organize(items, titles); },
                                        [this, generation](QList<ClipGrouping::Entry> entries) {
                                            landGroupEntries(generation, std::move(entries));
                                        });
}

void HistoryPickerModel::landGroupEntries(quint64 generation, QList<ClipGrouping::Entry> entries) {
    if (generation != m_groupGeneration || !isGroupMode()) return;
    m_groupPending = false;
    m_groupEntries = std::move(entries);
    ++m_memo->groupRevision;
    HistoryGroupTitles::remember(ClipGrouping::titles(m_groupEntries), m_defaults);
    clampSelection();
    if (m_defaultSelectionOnGroups) {
        m_defaultSelectionOnGroups = false;
        m_selection = defaultSelection();
    }
    notifySelection();
    react();
}

void HistoryPickerModel::refreshSemanticResults() {
    const bool wanted = !isPromptMode() && !m_debouncedSearch.isEmpty() &&
                        m_defaults.boolean(QStringLiteral("historySemanticSearch")) && bool(m_host.rank);
    if (!wanted) {
        m_semanticSlot.cancel();
        m_semanticResults.reset();
        return;
    }
    const CancellationToken token = m_semanticSlot.start();
    rankTask(QPointer<HistoryPickerModel>(this), m_host.rank, m_debouncedSearch, m_store.items(), token);
}

QCoro::Task<> HistoryPickerModel::rankTask(QPointer<HistoryPickerModel> self, HistoryPickerHost::Rank rank,
                                           QString query, QList<ClipItem> items, CancellationToken token) {
    auto ranking = rank(query, std::move(items));
    std::optional<QList<ClipItem>> result = co_await ranking;
    if (!self || token.isCancelled()) co_return;
    self->m_semanticSlot.finished(token);
    self->landSemantic(query, std::move(result));
}

void HistoryPickerModel::landSemantic(const QString& query, std::optional<QList<ClipItem>> result) {
    if (!result) {
        m_semanticResults.reset();
        react();
        return;
    }
    const bool newQuery = !m_semanticResults || m_semanticResults->query != query;
    m_semanticResults = SemanticResults{query, std::move(*result)};
    if (newQuery) m_selection = defaultSelection();
    react();
    m_logger.info(QStringLiteral("Meaning search shows its results at %1 characters").arg(TextUtil::characterCount(query)));
}

// --- Link previews ---

std::optional<QString> HistoryPickerModel::linkText(const ClipItem& clip) {
    if (!clip.linkURL()) return std::nullopt;
    return TextUtil::trimmedWhitespaceAndNewlines(clip.content.asText()->plain);
}

void HistoryPickerModel::prefillCachedPreviews(const QList<ClipItem>& rows) {
    if (!m_host.cachedPreview) return;
    bool added = false;
    for (const ClipItem& clip : rows) {
        if (m_previews.contains(clip.id)) continue;
        const auto link = linkText(clip);
        if (!link) continue;
        if (auto preview = m_host.cachedPreview(*link)) {
            m_previews.insert(clip.id, std::move(*preview));
            added = true;
        }
    }
    if (added) Q_EMIT stateChanged();
}

void HistoryPickerModel::fetchRowPreview(const ClipItem& clip) {
    const auto link = linkText(clip);
    if (!link) return;
    activity();
    m_loadingPreview.insert(clip.id);
    Q_EMIT stateChanged();
    if (!m_host.fetchPreview) {
        m_loadingPreview.remove(clip.id);
        Q_EMIT stateChanged();
        return;
    }
    fetchPreviewTask(QPointer<HistoryPickerModel>(this), m_host, clip.id, *link);
}

QCoro::Task<> HistoryPickerModel::fetchPreviewTask(QPointer<HistoryPickerModel> self, HistoryPickerHost host, QUuid id,
                                                   QString link) {
    auto fetching = host.fetchPreview(link);
    std::optional<LinkPreview> preview = co_await fetching;
    if (!self) co_return;
    self->m_loadingPreview.remove(id);
    if (preview) self->m_previews.insert(id, std::move(*preview));
    Q_EMIT self->stateChanged();
}
