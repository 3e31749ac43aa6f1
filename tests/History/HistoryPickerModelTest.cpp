#include "History/HistoryPickerTestSupport.h"

#include "Clipboard/HistoryGroupTitles.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>

namespace {

using Focus = HistoryPickerModel::Focus;

class PickerModel : public PickerTest {};

TEST_F(PickerModel, OpensOnTheNewestUnpinnedClip) {
    struct Case {
        QStringList history;
        QString selected;
        int selection;
    };
    const Case cases[] = {
        {{"A*", "B*", "C", "D"}, "C", 2},
        {{"A*", "B*"}, "A", 0},
        {{}, "none", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history.join(',').toStdString());
        store->clear(false);
        recorder = RecordingPickerHost();
        HistoryPickerModel& m = open(c.history);
        EXPECT_EQ(m.selection(), c.selection);
        EXPECT_EQ(selectedName(), c.selected);
        EXPECT_EQ(recorder.selections, QStringList{c.selected});
        EXPECT_TRUE(m.searchFocused());
        EXPECT_EQ(m.fieldPlaceholder(), QStringLiteral("Search clipboard history"));
        model.reset();
    }
}

TEST_F(PickerModel, OnlyAQueryLeftStillFor70msIsSearched) {
    HistoryPickerModel& m = open({"abc", "abd", "xyz"});
    QStringList settled;
    QObject::connect(&m, &HistoryPickerModel::stateChanged, [&] {
        if (settled.isEmpty() || settled.last() != m.list().debouncedSearch()) settled << m.list().debouncedSearch();
    });
    m.setSearch("ab");
    clock.advance(0.05);
    m.setSearch("abc");
    clock.advance(0.069);
    EXPECT_EQ(m.list().debouncedSearch(), QString());
    EXPECT_EQ(names(m.list().filtered()).size(), 3);
    clock.advance(0.001);
    EXPECT_EQ(m.list().debouncedSearch(), QStringLiteral("abc"));
    EXPECT_EQ(settled, (QStringList{"", "abc"}));
    EXPECT_EQ(names(m.list().filtered()), QStringList{"abc"});
    EXPECT_EQ(recorder.selections.last(), QStringLiteral("abc"));
    EXPECT_GE(recorder.activity, 2);  // every change of the text is activity
}

// A ranking that takes its time on the test clock.
QCoro::Task<std::optional<QList<ClipItem>>> slowRanking(ManualClock* clock, double seconds,
                                                        std::optional<QList<ClipItem>> result) {
    co_await clock->sleep(seconds);
    co_return result;
}

TEST_F(PickerModel, ARankingForAnOlderQueryIsNeverShownAndNeverRegroups) {
    defaults.set(QStringLiteral("historySemanticSearch"), true);
    seed({"https://github.com/one", "https://github.com/two", "alpha note", "beta note"});
    const QList<ClipItem> items = store->items();
    int ranks = 0;
    auto host = recorder.host();
    // The ranking puts "beta note" first for every query, after one second.
    host.rank = [&](QString, QList<ClipItem>, std::vector<bool>) {
        ++ranks;
        return slowRanking(&clock, 1.0, QList<ClipItem>{items[3], items[2]});
    };
    model = std::make_unique<HistoryPickerModel>(*store, searchCaches, defaults, host, clock, HistoryPickerModel::Work::inlineWork);
    model->start();
    HistoryPickerModel& m = *model;
    m.setTypeFilter(HistoryPickerModel::kGroups);
    type("note");
    const quint64 groupedAt = m.groups().revision();
    type("alpha");  // the first ranking is still running
    const quint64 regroupedAt = m.groups().revision();
    EXPECT_GT(regroupedAt, groupedAt);
    clock.advance(0.5);
    QCoreApplication::processEvents();
    // The ranking for "note" was cancelled; its result never lands.
    EXPECT_EQ(names(m.list().filtered()), QStringList{"alpha note"});
    clock.advance(0.6);
    QCoreApplication::processEvents();
    // Now "alpha"'s own ranking has come: it is shown, and the groups stay as they were.
    EXPECT_EQ(ranks, 2);
    EXPECT_EQ(names(m.list().filtered()), (QStringList{"beta note", "alpha note"}));
    EXPECT_EQ(m.groups().revision(), regroupedAt);
    EXPECT_EQ(m.selection(), 0);

    // Off, the next refresh drops the ranking and the keyword search holds.
    defaults.set(QStringLiteral("historySemanticSearch"), false);
    type("beta");
    EXPECT_EQ(names(m.list().filtered()), QStringList{"beta note"});
    EXPECT_EQ(ranks, 2);
}

// A ranking that answers at once lands while the picker is still bringing its parts in step
// after the query settled: the clip it puts first is the one selected, and the host is told.
QCoro::Task<std::optional<QList<ClipItem>>> readyRanking(QList<ClipItem> result) { co_return result; }

TEST_F(PickerModel, ARankingThatAnswersAtOnceMovesTheSelectionAndTheHostIsTold) {
    defaults.set(QStringLiteral("historySemanticSearch"), true);
    seed({"alpha note", "beta note", "gamma"});
    auto host = recorder.host();
    // The ranking puts the search's last clip first.
    host.rank = [&](QString, QList<ClipItem> items, std::vector<bool> hits) {
        QList<ClipItem> ranked;
        for (qsizetype i = items.size(); i-- > 0;)
            if (hits.at(size_t(i))) ranked.append(items[i]);
        return readyRanking(ranked);
    };
    model = std::make_unique<HistoryPickerModel>(*store, searchCaches, defaults, host, clock, HistoryPickerModel::Work::inlineWork);
    model->start();
    HistoryPickerModel& m = *model;
    type(QStringLiteral("note"));
    EXPECT_EQ(names(m.list().filtered()), (QStringList{"beta note", "alpha note"}));
    EXPECT_EQ(selectedName(), QStringLiteral("beta note"));
    EXPECT_EQ(recorder.selections.last(), QStringLiteral("beta note"));
}

// The ranking is handed the search's hits over the very list it ranks: for each settled query,
// and again, fresh, when the history changed under the query.
TEST_F(PickerModel, TheRankingIsHandedTheSearchHitsOfTheListItRanks) {
    defaults.set(QStringLiteral("historySemanticSearch"), true);
    seed({"alpha note", "beta note", "Gamma", "NOTE taking", "delta"});
    struct Asked {
        QString query;
        QList<ClipItem> items;
        std::vector<bool> hits;
    };
    std::vector<Asked> asked;
    auto host = recorder.host();
    host.rank = [&](QString query, QList<ClipItem> items, std::vector<bool> hits) {
        asked.push_back({query, items, hits});
        return slowRanking(&clock, 0.0, std::nullopt);
    };
    model = std::make_unique<HistoryPickerModel>(*store, searchCaches, defaults, host, clock, HistoryPickerModel::Work::inlineWork);
    model->start();
    const struct {
        const char* query;
        int hits;
    } cases[] = {{"note", 3}, {"gamma", 1}, {"zzz", 0}, {" Note ", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        asked.clear();
        type(QString::fromUtf8(c.query));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].items, store->items());
        EXPECT_EQ(asked[0].hits, HistorySearch::hitsIn(store->items(), asked[0].query, searchCaches.signatures()));
        EXPECT_EQ(std::count(asked[0].hits.begin(), asked[0].hits.end(), true), c.hits);
    }
    // A new copy while "note" stands: the ranking asked again gets the hits of the new list.
    type(QStringLiteral("note"));
    asked.clear();
    ASSERT_TRUE(store->recordText(QStringLiteral("epsilon note"), std::nullopt, QStringLiteral("Editor"),
                                  QStringLiteral("org.gnome.TextEditor"), clock.now()));
    QCoreApplication::processEvents();
    ASSERT_FALSE(asked.empty());
    for (const Asked& a : asked) {
        EXPECT_EQ(a.items, store->items());
        if (!a.hits.empty()) EXPECT_EQ(a.hits, HistorySearch::hitsIn(a.items, a.query, searchCaches.signatures()));
    }
    EXPECT_EQ(std::count(asked.back().hits.begin(), asked.back().hits.end(), true), 4);
}

TEST_F(PickerModel, ModeChangeSteps) {
    HistoryPickerModel& m = open({"Fix:shorter", "alpha*", "beta", "gamma"});
    // Groups ... store order: pinned alpha first.
    ASSERT_EQ(names(store->items()), (QStringList{"alpha", "shorter", "beta", "gamma"}));
    m.setFocus(Focus::list);
    type("be");
    ASSERT_EQ(names(m.list().filtered()), QStringList{"beta"});

    // Entering Prompt: the text is cleared, focus back in the field, the whole history shown.
    m.setTypeFilter(HistoryPickerModel::kPrompt);
    EXPECT_EQ(m.list().search(), QString());
    EXPECT_TRUE(m.searchFocused());
    EXPECT_EQ(names(m.list().filtered()).size(), 4);
    EXPECT_EQ(m.fieldPlaceholder(), QStringLiteral("Type a prompt to run on the selected clip…"));
    m.setSearch("translate");
    // Leaving it clears again; switching between type chips keeps the text.
    m.setTypeFilter(std::nullopt);
    EXPECT_EQ(m.list().search(), QString());
    m.setSearch("e");
    m.setTypeFilter(QStringLiteral("Text"));
    EXPECT_EQ(m.list().search(), QStringLiteral("e"));
    m.setTypeFilter(std::nullopt);
    m.setSearch(QString());
    clock.advance(0.07);

    // Stack mode: the stack and the chooser go when the mode is left.
    m.setTypeFilter(HistoryPickerModel::kStack);
    m.toggleInStack(m.selectedItem());
    EXPECT_EQ(m.stack().clips().size(), 1);
    m.setTypeFilter(HistoryPickerModel::kGroups);
    EXPECT_TRUE(m.stack().clips().isEmpty());
    EXPECT_FALSE(m.chooser().choices());

    // A follow-up target is kept and selected, wherever it stood.
    m.setTypeFilter(std::nullopt);
    m.setSelection(1);
    ASSERT_EQ(selectedName(), QStringLiteral("shorter"));
    m.continueFrom(*m.selectedItem());
    EXPECT_TRUE(m.list().isPromptMode());
    EXPECT_EQ(selectedName(), QStringLiteral("shorter"));
    EXPECT_EQ(m.fieldPlaceholder(), QStringLiteral("Follow up on the Fix result — type what to change…"));
    // Moving off the target drops it.
    m.move(+1);
    EXPECT_FALSE(m.continueTarget());
    EXPECT_EQ(m.fieldPlaceholder(), QStringLiteral("Type a prompt to run on the selected clip…"));

    // Every change of mode selects the default row and ends a letter assignment.
    m.setTypeFilter(std::nullopt);
    m.setSelection(0);
    m.togglePinSelected();  // unpins alpha
    m.setSelection(3);
    m.togglePinSelected();
    ASSERT_TRUE(m.shortcuts().assigningFor());
    m.setTypeFilter(QStringLiteral("Text"));
    EXPECT_FALSE(m.shortcuts().assigningFor());
    EXPECT_EQ(m.selection(), m.defaultSelection());
}

TEST_F(PickerModel, FollowingUpAClipATypeChipHadHiddenFindsIt) {
    HistoryPickerModel& m = open({"https://example.com/a", "Fix:shorter"});
    m.setTypeFilter(QStringLiteral("Link"));
    ASSERT_EQ(names(m.list().filtered()), QStringList{"https://example.com/a"});
    ClipItem result = store->items()[1];
    m.continueFrom(result);
    EXPECT_TRUE(m.list().isPromptMode());
    EXPECT_EQ(selectedName(), QStringLiteral("shorter"));
    EXPECT_TRUE(m.continueTarget());
}

TEST_F(PickerModel, AStaleTypeChipIsClearedButAModeNever) {
    HistoryPickerModel& m = open({"https://example.com/a", "beta", "gamma"});
    m.setTypeFilter(QStringLiteral("Link"));
    EXPECT_EQ(names(m.list().filtered()), QStringList{"https://example.com/a"});
    m.deleteSelected();
    EXPECT_EQ(m.list().typeFilter(), std::nullopt);
    EXPECT_EQ(names(m.list().filtered()), (QStringList{"beta", "gamma"}));

    m.setTypeFilter(HistoryPickerModel::kStack);
    store->remove(*idOf("beta"));
    store->remove(*idOf("gamma"));
    EXPECT_EQ(m.list().typeFilter(), HistoryPickerModel::kStack);
    EXPECT_EQ(recorder.selections.last(), QStringLiteral("none"));
}

TEST_F(PickerModel, ATagNoClipHasLeavesTheListUnfiltered) {
    HistoryPickerModel& m = open({"beta", "gamma"});
    m.setTypeFilter(QStringLiteral("Email"));
    EXPECT_EQ(names(m.list().filtered()), (QStringList{"beta", "gamma"}));
}

TEST_F(PickerModel, SelectionIsClampedAfterADeleteAndACollapse) {
    HistoryPickerModel& m = open({"alpha", "beta", "gamma"});
    m.setSelection(2);
    m.deleteSelected();
    EXPECT_EQ(m.selection(), 1);
    EXPECT_EQ(recorder.selections.last(), QStringLiteral("beta"));
    m.deleteSelected();
    m.deleteSelected();
    EXPECT_EQ(m.selection(), 0);
    EXPECT_EQ(recorder.selections.last(), QStringLiteral("none"));
    m.deleteSelected();  // nothing left: nothing happens
    EXPECT_TRUE(store->items().isEmpty());

    model.reset();
    recorder = RecordingPickerHost();
    HistoryPickerModel& g = open({"https://github.com/a", "https://github.com/b", "https://github.com/c"});
    g.setTypeFilter(HistoryPickerModel::kGroups);
    ASSERT_EQ(g.groups().rows().size(), 1);
    g.expandGroup(g.groups().rows()[0].group.key);
    ASSERT_EQ(g.groups().rows().size(), 4);
    g.setSelection(3);
    g.collapseGroup(g.groups().rows()[0].group.key);
    EXPECT_EQ(g.selection(), 0);
    EXPECT_EQ(recorder.selections.last(), QStringLiteral("https://github.com/a"));
}

TEST_F(PickerModel, GroupsUseAndRememberTheirTitles) {
    HistoryPickerModel& m = open({"https://github.com/a", "https://github.com/b", "loose note"});
    m.setTypeFilter(HistoryPickerModel::kGroups);
    ASSERT_FALSE(m.groups().entries().isEmpty());
    const auto stored = HistoryGroupTitles::stored(defaults);
    const auto titles = ClipGrouping::titles(m.groups().entries());
    ASSERT_FALSE(titles.isEmpty());
    for (auto it = titles.begin(); it != titles.end(); ++it) EXPECT_EQ(stored.value(it.key()), it.value());
    // A settled query opens every group.
    type("github");
    for (const auto& row : m.groups().rows())
        if (row.kind == ClipGrouping::Row::Kind::header) EXPECT_TRUE(row.expanded);
    // Leaving Groups mode empties the entries.
    m.setTypeFilter(std::nullopt);
    EXPECT_TRUE(m.groups().entries().isEmpty());
}

TEST_F(PickerModel, HostChooserSignalAndHover) {
    recorder.actions = {TextAction{.id = "fix", .title = "Fix"}};
    HistoryPickerModel& m = open({"alpha", "beta"});
    m.setHovering(true);
    m.setHovering(false);
    EXPECT_EQ(recorder.calls, (QStringList{"hover in", "hover out"}));
    m.requestActionChooser();
    ASSERT_TRUE(m.chooser().choices());
    EXPECT_EQ(RecordingPickerHost::name(*m.chooser().item()), QStringLiteral("alpha"));
    m.moveActionSelection(+5);
    EXPECT_EQ(m.chooser().selection(), 0);
    // An open chooser is not replaced.
    m.setSelection(1);
    m.requestActionChooser();
    EXPECT_EQ(RecordingPickerHost::name(*m.chooser().item()), QStringLiteral("alpha"));
}

TEST_F(PickerModel, ModePillsNameTheirKeys) {
    const auto& pills = HistoryPickerListModel::modePills();
    ASSERT_EQ(pills.size(), 3);
    EXPECT_EQ(pills[0].title, QStringLiteral("Groups"));
    EXPECT_EQ(pills[0].help, QStringLiteral("Group related clips (Ctrl+Shift+G)"));
    EXPECT_EQ(pills[1].help, QStringLiteral("Ad-hoc prompt mode (Ctrl+Shift+P)"));
    EXPECT_EQ(pills[2].help, QStringLiteral("Build a paste stack (Ctrl+Shift+S)"));
    EXPECT_TRUE(HistoryPickerListModel::isModePill(QStringLiteral("Stack")));
    EXPECT_FALSE(HistoryPickerListModel::isModePill(QStringLiteral("Text")));
}

// The settled query's search and the grouping run on the thread pool; a result for a query
// that is no longer the one typed never lands.
TEST_F(PickerModel, BackgroundWorkLandsOnlyForTheCurrentQuery) {
    HistoryPickerModel& m = open({"https://github.com/a", "https://github.com/b", "alpha", "beta"},
                                 HistoryPickerModel::Work::background);
    m.setTypeFilter(HistoryPickerModel::kGroups);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !m.isSettling(); }));
    EXPECT_FALSE(m.groups().entries().isEmpty());
    m.setSearch("alpha");
    // Every pool thread is held, so the search for "alpha" is still queued, not finished,
    // when "beta" replaces it (a search this small could otherwise land at once).
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore gate;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i) pool->start([&gate] { gate.acquire(); });
    clock.advance(0.07);  // the search for "alpha" is handed to the pool
    m.setSearch("beta");  // and is no longer wanted
    gate.release(threads);
    pool->waitForDone();
    testing_support::drainEvents();
    EXPECT_EQ(m.list().debouncedSearch(), QString());
    clock.advance(0.07);
    ASSERT_TRUE(testing_support::spinUntil([&] { return m.list().debouncedSearch() == QLatin1String("beta") && !m.isSettling(); }));
    EXPECT_EQ(names(m.list().filtered()), QStringList{"beta"});
    ASSERT_EQ(m.groups().rows().size(), 1);
    EXPECT_EQ(selectedName(), QStringLiteral("beta"));
}

}  // namespace
