#include "History/HistoryPickerListModel.h"

#include "Base/TextUtil.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "History/HistoryListIdentity.h"
#include "History/HistoryTypeFilter.h"
#include "Platform/KeyLabel.h"
#include "Platform/UserDefaults.h"

#include <algorithm>

const QString HistoryPickerListModel::kGroups = QStringLiteral("Groups");
const QString HistoryPickerListModel::kPrompt = QStringLiteral("Prompt");
const QString HistoryPickerListModel::kStack = QStringLiteral("Stack");

// Derived lists kept only while every input they were made from is unchanged.
struct HistoryPickerListModel::Memo {
    QList<ClipItem> searchItems;
    QString searchQuery;
    QList<ClipItem> searchResult;
    std::vector<bool> searchHits;  // per item of `searchItems`, whether the search kept it
    bool searchValid = false;

    QList<ClipItem> availableItems;
    QStringList available;
    bool availableValid = false;

    QList<ClipItem> filterItems;
    QList<ClipItem> filterBase;
    std::optional<QString> filterType;
    QList<ClipItem> filterResult;
    bool filterValid = false;
};

HistoryPickerListModel::HistoryPickerListModel(ClipboardHistoryStore& store, TextSignatureCache& signatures,
                                               UserDefaults& defaults, const HistoryPickerHost& host, Clock& clock,
                                               HistoryWork work, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_signatures(signatures),
      m_defaults(defaults),
      m_typeTag(host.typeTag),
      m_rank(host.rank),
      m_clock(clock),
      m_work(work),
      m_memo(std::make_unique<Memo>()) {}

HistoryPickerListModel::~HistoryPickerListModel() = default;

const QList<HistoryActionPill>& HistoryPickerListModel::modePills() {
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

bool HistoryPickerListModel::isModePill(const QString& title) {
    const auto& pills = modePills();
    return std::any_of(pills.begin(), pills.end(), [&](const HistoryActionPill& p) { return p.title == title; });
}

// --- Derived ---

QString HistoryPickerListModel::tagOf(const ClipItem& clip) const {
    return m_typeTag ? m_typeTag(clip) : QStringLiteral("Text");
}

QStringList HistoryPickerListModel::availableTypes() const {
    const QList<ClipItem>& items = m_store.items();
    if (!m_memo->availableValid || !HistoryListIdentity::same(items, m_memo->availableItems)) {
        m_memo->available = HistoryTypeFilter::available(items, [this](const ClipItem& c) { return tagOf(c); });
        m_memo->availableItems = items;
        m_memo->availableValid = true;
    }
    return m_memo->available;
}

QList<ClipItem> HistoryPickerListModel::baseList() const {
    if (m_ranking && m_ranking->query == m_debouncedSearch) return m_ranking->items;
    const QList<ClipItem>& items = m_store.items();
    if (!m_memo->searchValid || m_memo->searchQuery != m_debouncedSearch ||
        !HistoryListIdentity::same(items, m_memo->searchItems)) {
        m_memo->searchHits = HistorySearch::hitsIn(items, m_debouncedSearch, m_signatures);
        m_memo->searchResult = HistorySearch::hitItems(items, m_memo->searchHits);
        m_memo->searchItems = items;
        m_memo->searchQuery = m_debouncedSearch;
        m_memo->searchValid = true;
    }
    return m_memo->searchResult;
}

QList<ClipItem> HistoryPickerListModel::filtered() const {
    if (isPromptMode()) return m_store.search(QString());
    const QList<ClipItem> base = baseList();
    if (!m_typeFilter || !availableTypes().contains(*m_typeFilter)) return base;
    const QList<ClipItem>& items = m_store.items();
    if (!m_memo->filterValid || m_memo->filterType != m_typeFilter || !HistoryListIdentity::same(base, m_memo->filterBase) ||
        !HistoryListIdentity::same(items, m_memo->filterItems)) {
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

bool HistoryPickerListModel::isSettling() const {
    return (m_settleTimer && m_settleTimer->isActive()) || m_searchPending;
}

// --- Changes ---

void HistoryPickerListModel::setSearch(const QString& text) {
    m_search = text;
    scheduleSettle();
}

void HistoryPickerListModel::setTypeFilter(const std::optional<QString>& value) { m_typeFilter = value; }

// --- Settling ---

void HistoryPickerListModel::scheduleSettle() {
    ++m_settleGeneration;
    m_settleTimer.reset();
    m_searchPending = false;
    if (m_search == m_debouncedSearch) return;
    const quint64 generation = m_settleGeneration;
    m_settleTimer = m_clock.schedule(kSettleSeconds, [this, generation] { settleNow(generation); });
}

void HistoryPickerListModel::settleNow(quint64 generation) {
    if (generation != m_settleGeneration) return;
    const QString query = m_search;
    if (m_work == HistoryWork::inlineWork || isPromptMode()) {
        m_debouncedSearch = query;
        Q_EMIT settled();
        logSettled(query);
        return;
    }
    // The search runs off the main thread over the list as it is now; it lands only if the
    // query is still the one typed and the list has not changed under it.
    m_searchPending = true;
    const QList<ClipItem> items = m_store.items();
    using Found = std::pair<std::vector<bool>, QList<ClipItem>>;
    const auto search = [items, query, signatures = &m_signatures] {
        std::vector<bool> hits = HistorySearch::hitsIn(items, query, *signatures);
        QList<ClipItem> list = HistorySearch::hitItems(items, hits);
        return Found(std::move(hits), std::move(list));
    };
    runHistoryWork<Found>(this, m_work, search, [this, generation, items, query](Found found) {
        if (generation != m_settleGeneration || m_search != query) return;
        m_searchPending = false;
        m_memo->searchItems = items;
        m_memo->searchQuery = query;
        m_memo->searchHits = std::move(found.first);
        m_memo->searchResult = std::move(found.second);
        m_memo->searchValid = true;
        m_debouncedSearch = query;
        Q_EMIT settled();
        logSettled(query);
    });
}

// The list shows a query's results from here: someone driving the picker waits for this line.
// Only the query's length is written, never the text.
void HistoryPickerListModel::logSettled(const QString& query) const {
    m_logger.info(QStringLiteral("Search shows its results at %1 characters").arg(TextUtil::characterCount(query)));
}

// --- Ranking by meaning ---

void HistoryPickerListModel::refreshRanking() {
    const bool wanted = !isPromptMode() && !m_debouncedSearch.isEmpty() &&
                        m_defaults.boolean(QStringLiteral("historySemanticSearch")) && bool(m_rank);
    if (!wanted) {
        m_rankSlot.cancel();
        m_ranking.reset();
        return;
    }
    const CancellationToken token = m_rankSlot.start();
    const QList<ClipItem>& items = m_store.items();
    // The search already found which clips hold the query: the ranking need not look again.
    std::vector<bool> hits;
    if (m_memo->searchValid && m_memo->searchQuery == m_debouncedSearch &&
        HistoryListIdentity::same(items, m_memo->searchItems))
        hits = m_memo->searchHits;
    rankTask(QPointer<HistoryPickerListModel>(this), m_rank, m_debouncedSearch, items, std::move(hits), token);
}

QCoro::Task<> HistoryPickerListModel::rankTask(QPointer<HistoryPickerListModel> self, HistoryPickerHost::Rank rank,
                                               QString query, QList<ClipItem> items, std::vector<bool> searchHits,
                                               CancellationToken token) {
    auto ranking = rank(query, std::move(items), std::move(searchHits));
    std::optional<QList<ClipItem>> result = co_await ranking;
    if (!self || token.isCancelled()) co_return;
    self->m_rankSlot.finished(token);
    self->landRanking(query, std::move(result));
}

void HistoryPickerListModel::landRanking(const QString& query, std::optional<QList<ClipItem>> result) {
    if (!result) {
        m_ranking.reset();
        Q_EMIT rankingLanded(false);
        return;
    }
    const bool newQuery = !m_ranking || m_ranking->query != query;
    m_ranking = Ranking{query, std::move(*result)};
    Q_EMIT rankingLanded(newQuery);
    m_logger.info(QStringLiteral("Meaning search shows its results at %1 characters").arg(TextUtil::characterCount(query)));
}
