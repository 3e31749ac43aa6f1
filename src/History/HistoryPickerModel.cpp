#include "History/HistoryPickerModel.h"

#include "Clipboard/ClipboardHistoryStore.h"
#include "History/HistoryListIdentity.h"
#include "History/HistoryTypeFilter.h"

#include <algorithm>

using HistoryListIdentity::idsOf;
using HistoryListIdentity::same;

const QString& HistoryPickerModel::kGroups = HistoryPickerListModel::kGroups;
const QString& HistoryPickerModel::kPrompt = HistoryPickerListModel::kPrompt;
const QString& HistoryPickerModel::kStack = HistoryPickerListModel::kStack;
const QString& HistoryPickerModel::kFollowUpID = HistoryActionChooserModel::kFollowUpID;

namespace {

struct GroupingKey {
    bool active = false;
    QString query;
    quint64 itemIDs = 0;  // revision of the store's id list
    bool operator==(const GroupingKey&) const = default;
};

struct RankingKey {
    QString query;
    quint64 itemIDs = 0;
    bool operator==(const RankingKey&) const = default;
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
    RankingKey ranking;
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

HistoryPickerModel::HistoryPickerModel(ClipboardHistoryStore& store, HistorySearchCaches& caches, UserDefaults& defaults,
                                       HistoryPickerHost host, Clock& clock, Work work, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_host(std::move(host)),
      m_clock(clock),
      m_list(std::make_unique<HistoryPickerListModel>(store, caches.signatures(), defaults, m_host, clock, work)),
      m_groups(std::make_unique<HistoryPickerGroupsModel>(*m_list, caches, defaults, work)),
      m_stack(m_host.stackActionsFor),
      m_shortcuts(store),
      m_previews(std::make_unique<HistoryLinkPreviewsModel>(m_host)),
      m_seen(std::make_unique<Seen>()) {
    connect(&m_store, &ClipboardHistoryStore::itemsChanged, this, [this] { react(); });
    connect(&m_store, &ClipboardHistoryStore::pauseChanged, this, &HistoryPickerModel::stateChanged);
    connect(m_list.get(), &HistoryPickerListModel::settled, this, [this] { react(); });
    connect(m_list.get(), &HistoryPickerListModel::rankingLanded, this, &HistoryPickerModel::rankingLanded);
    connect(m_groups.get(), &HistoryPickerGroupsModel::landed, this, &HistoryPickerModel::groupsLanded);
    connect(m_previews.get(), &HistoryLinkPreviewsModel::changed, this, &HistoryPickerModel::stateChanged);
}

HistoryPickerModel::~HistoryPickerModel() = default;

// --- Lifecycle ---

void HistoryPickerModel::start() {
    if (m_started) return;
    m_started = true;
    // The watched values start from what is there now; only later changes react.
    const QString& debounced = m_list->debouncedSearch();
    m_seen->items = m_store.items();
    m_seen->itemIDs = idsOf(m_seen->items);
    m_seen->debounced = debounced;
    m_seen->available = m_list->availableTypes();
    m_seen->grouping = {m_list->isGroupMode(), debounced, m_seen->itemIDsRevision};
    m_seen->ranking = {debounced, m_seen->itemIDsRevision};
    m_focus = Focus::search;
    m_selection = defaultSelection();
    m_seen->selection = m_selection;
    m_seen->filteredList = m_list->filtered();
    m_seen->filteredIDs = idsOf(m_seen->filteredList);
    notifySelection();
    m_seen->selectedID = selectedItem() ? std::optional<QUuid>(selectedItem()->id) : std::nullopt;
    refreshGroupEntries();
    m_list->refreshRanking();
    Q_EMIT focusChanged();
    react();
}

// --- Setters ---

void HistoryPickerModel::setSearch(const QString& text) {
    if (text == m_list->search()) return;
    activity();
    m_list->setSearch(text);
    Q_EMIT searchChanged();
    react();
}

void HistoryPickerModel::setSelection(int index) {
    if (index == m_selection) return;
    m_selection = index;
    react();
}

void HistoryPickerModel::setTypeFilter(const std::optional<QString>& value) {
    if (value == m_list->typeFilter()) return;
    const auto old = m_list->typeFilter();
    m_list->setTypeFilter(value);
    modeChange(old, value);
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

void HistoryPickerModel::activity() {
    if (m_host.onActivity) m_host.onActivity();
}

void HistoryPickerModel::notifySelection() {
    if (m_host.onSelectionChange) m_host.onSelectionChange(selectedItem());
}

// --- Derived ---

QList<ClipItem> HistoryPickerModel::visibleClips(int limit) const {
    if (!m_list->isGroupMode()) return m_list->filtered().mid(0, limit);
    QList<ClipItem> out;
    m_groups->walk([&](int, const ClipItem& clip) {
        if (out.size() >= limit) return true;
        out.append(clip);
        return false;
    });
    return out;
}

int HistoryPickerModel::visibleCount() const {
    return m_list->isGroupMode() ? m_groups->walk([](int, const ClipItem&) { return false; })
                                 : int(m_list->filtered().size());
}

std::optional<ClipItem> HistoryPickerModel::selectedItem() const {
    if (m_selection < 0) return std::nullopt;
    if (m_list->isGroupMode()) {
        std::optional<ClipItem> found;
        m_groups->walk([&](int i, const ClipItem& clip) {
            if (i != m_selection) return false;
            found = clip;
            return true;
        });
        if (found) return found;
    }
    // Past the grouped rows, Groups mode reads the flat list, as the selection rule has it.
    const auto list = m_list->filtered();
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
    if (m_list->isGroupMode()) {
        m_groups->walk(unpinned);
    } else {
        const auto list = m_list->filtered();
        for (int i = 0; i < list.size() && first < 0; ++i) unpinned(i, list[i]);
    }
    return std::max(first, 0);
}

QString HistoryPickerModel::fieldPlaceholder() const {
    if (!m_list->isPromptMode()) return QStringLiteral("Search clipboard history");
    if (m_continueTarget)
        if (const auto label = m_continueTarget->generatedByLabel())
            return QStringLiteral("Follow up on the %1 result — type what to change…").arg(*label);
    return QStringLiteral("Type a prompt to run on the selected clip…");
}

bool HistoryPickerModel::isSettling() const { return m_list->isSettling() || m_groups->isPending(); }

bool HistoryPickerModel::normalMode() const { return !m_list->isPromptMode() && !m_list->isStackMode(); }

// --- Reactions ---

void HistoryPickerModel::clampSelection() {
    const int count = visibleCount();
    m_selection = std::min(m_selection, std::max(count - 1, 0));
}

void HistoryPickerModel::selectClip(const QUuid& id) {
    const auto list = m_list->filtered();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].id == id) {
            m_selection = i;
            return;
        }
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
    m_shortcuts.cancelAssigning();
    if (isA(oldValue, kPrompt) != isA(newValue, kPrompt) && !m_list->search().isEmpty()) {
        m_list->setSearch(QString());
        Q_EMIT searchChanged();
        activity();
    }
    if (isA(oldValue, kStack) != isA(newValue, kStack)) {
        m_stack.clear();
        m_chooser.close();
    }
    if (isA(newValue, kPrompt) && m_continueTarget) selectClip(m_continueTarget->id);
    else m_continueTarget.reset();
    if (isA(oldValue, kGroups) != isA(newValue, kGroups)) {
        m_groups->collapseAll();
        refreshGroupEntries();
        // The refresh just made stands for the grouping key's own.
        m_seen->grouping = {m_list->isGroupMode(), m_list->debouncedSearch(), m_seen->itemIDsRevision};
        if (m_groups->isPending()) m_defaultSelectionOnGroups = true;
        else m_selection = defaultSelection();
    }
    activity();
}

void HistoryPickerModel::react() {
    if (!m_started) return;
    // A reaction that lands at once (a grouping or ranking worked inline, a host answering the
    // selection) asks again while the update runs: it is run once more after this one.
    if (m_reacting) {
        m_reactAgain = true;
        return;
    }
    m_reacting = true;
    do {
        m_reactAgain = false;
        update();
    } while (m_reactAgain);
    m_reacting = false;
    announce();
}

// The parts brought in step in the order they depend on each other: the store's list, the
// settled query, the types on offer (which may drop the type filter), the grouping (which
// reads the mode and the query), the selection over the filtered list, the ranking.
void HistoryPickerModel::update() {
    Seen& seen = *m_seen;
    const QList<ClipItem>& items = m_store.items();
    if (!same(items, seen.items)) {
        seen.items = items;
        QList<QUuid> ids = idsOf(items);
        if (ids != seen.itemIDs) {
            seen.itemIDs = std::move(ids);
            ++seen.itemIDsRevision;
        }
    }
    const QString& debounced = m_list->debouncedSearch();
    if (seen.debounced != debounced) {
        seen.debounced = debounced;
        if (!m_list->isPromptMode()) m_selection = defaultSelection();
    }
    const QStringList available = m_list->availableTypes();
    if (available != seen.available) {
        seen.available = available;
        const auto filter = m_list->typeFilter();
        if (filter && !HistoryPickerListModel::isModePill(*filter) && !available.contains(*filter)) {
            m_list->setTypeFilter(std::nullopt);
            modeChange(filter, std::nullopt);
        }
    }
    const GroupingKey grouping{m_list->isGroupMode(), m_list->debouncedSearch(), seen.itemIDsRevision};
    if (grouping != seen.grouping) {
        seen.grouping = grouping;
        refreshGroupEntries();
    }
    const QList<ClipItem> list = m_list->filtered();
    bool filteredChanged = false;
    if (!same(list, seen.filteredList)) {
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
    }
    const RankingKey ranking{m_list->debouncedSearch(), seen.itemIDsRevision};
    if (ranking != seen.ranking) {
        seen.ranking = ranking;
        m_list->refreshRanking();
    }
}

// Tells the views what changed since they were last told.
void HistoryPickerModel::announce() {
    Seen& seen = *m_seen;
    const bool groupMode = m_list->isGroupMode();
    const QList<ClipItem>& items = m_store.items();
    if (!same(items, seen.rowsItems) || seen.rowsGroups != m_groups->revision() ||
        seen.rowsExpanded != m_groups->expanded() || seen.rowsChoices != m_chooser.choices() ||
        seen.rowsGroupMode != groupMode || seen.rowsFiltered != seen.filteredIDs) {
        seen.rowsItems = items;
        seen.rowsGroups = m_groups->revision();
        seen.rowsExpanded = m_groups->expanded();
        seen.rowsChoices = m_chooser.choices();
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

// --- The background refreshes ---

void HistoryPickerModel::refreshGroupEntries() {
    if (!m_list->isGroupMode()) m_defaultSelectionOnGroups = false;
    m_groups->refresh();
}

void HistoryPickerModel::groupsLanded() {
    clampSelection();
    if (m_defaultSelectionOnGroups) {
        m_defaultSelectionOnGroups = false;
        m_selection = defaultSelection();
    }
    notifySelection();
    react();
}

void HistoryPickerModel::rankingLanded(bool newQuery) {
    if (newQuery) m_selection = defaultSelection();
    react();
}
