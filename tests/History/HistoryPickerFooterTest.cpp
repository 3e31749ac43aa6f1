#include "History/HistoryPickerFooter.h"
#include "History/HistoryPickerTestSupport.h"

namespace {

using Focus = HistoryPickerModel::Focus;

QString hintsOf(const HistoryPickerFooter& f) {
    QStringList out;
    for (const auto& h : f.hints) out << h.keys + QLatin1Char(' ') + h.label;
    return out.join(QStringLiteral("; "));
}

class PickerFooter : public PickerTest {};

TEST_F(PickerFooter, StatesInTheirOrder) {
    struct Case {
        const char* name;
        QStringList history;
        std::function<void(PickerTest&, HistoryPickerModel&)> setup;
        int state;
        QString hints;
        bool filterHint;
        QString count;
    };
    TextAction fix;
    fix.id = QStringLiteral("fix");
    fix.title = QStringLiteral("Fix");
    const Case cases[] = {
        {"the field focused, with a shortcut", {"alpha*a", "beta", "gamma"}, nullptr, 8,
         "Return paste; Down navigate; Ctrl+P pin; Ctrl+D delete; Tab shortcut", true, "3"},
        {"the field focused, a result selected, no shortcut", {"Fix:shorter", "beta"}, nullptr, 8,
         "Return paste; Down navigate; Shift+Return continue; Ctrl+P pin; Ctrl+D delete", true, "2"},
        {"the list focused", {"beta", "gamma"}, [](PickerTest&, HistoryPickerModel& m) { m.setFocus(Focus::list); }, 7,
         "Return paste; Right action; Ctrl+P pin; Left search; Ctrl+D delete", false, "2"},
        {"groups with the list focused",
         {"https://github.com/a", "https://github.com/b", "note"},
         [](PickerTest&, HistoryPickerModel& m) {
             m.setTypeFilter(HistoryPickerModel::kGroups);
             m.setFocus(Focus::list);
         },
         6, "Return paste; Right expand; Left collapse; Ctrl+K action; Ctrl+D delete", false, "1 groups · 3 clips"},
        {"groups with the field focused keeps the groups count",
         {"https://github.com/a", "https://github.com/b", "note"},
         [](PickerTest&, HistoryPickerModel& m) { m.setTypeFilter(HistoryPickerModel::kGroups); }, 8,
         "Return paste; Down navigate; Ctrl+P pin; Ctrl+D delete", true, "1 groups · 3 clips"},
        {"groups of single clips count plainly", {"one", "two"},
         [](PickerTest&, HistoryPickerModel& m) { m.setTypeFilter(HistoryPickerModel::kGroups); }, 8,
         "Return paste; Down navigate; Ctrl+P pin; Ctrl+D delete", true, "2"},
        {"prompt", {"beta", "gamma"}, [](PickerTest&, HistoryPickerModel& m) { m.setTypeFilter(HistoryPickerModel::kPrompt); },
         5, "Return run prompt; Up/Down pick clip", true, "2"},
        {"stack", {"beta", "gamma", "delta"},
         [](PickerTest&, HistoryPickerModel& m) {
             m.setTypeFilter(HistoryPickerModel::kStack);
             m.toggleInStack(m.selectedItem());
         },
         4, "Return add/remove; Ctrl+Return paste; Ctrl+Up/Down reorder; Ctrl+K action", true, "1 stacked"},
        {"the stack's chooser", {"beta", "gamma", "delta"},
         [fix](PickerTest& t, HistoryPickerModel& m) {
             t.recorder.stackActions = {fix};
             m.setTypeFilter(HistoryPickerModel::kStack);
             m.toggleInStack(m.selectedItem());
             m.openStackActionChooser();
         },
         3, "Return run on stack; Up/Down choose; Esc back", false, "3"},
        {"a clip's chooser", {"beta"},
         [fix](PickerTest& t, HistoryPickerModel& m) {
             t.recorder.actions = {fix};
             m.requestActionChooser();
         },
         3, "Return run action; Up/Down choose; Esc back", false, "1"},
        {"Tab armed", {"alpha*a", "beta"}, [](PickerTest&, HistoryPickerModel& m) { m.toggleShortcutMode(); }, 2,
         "press a key paste its clip; Esc cancel", false, "2"},
        {"a letter asked for", {"beta", "gamma"}, [](PickerTest&, HistoryPickerModel& m) { m.togglePinSelected(); }, 1, "",
         false, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->clear(false);
        recorder = RecordingPickerHost();
        HistoryPickerModel& m = open(c.history);
        if (c.setup) c.setup(*this, m);
        const auto footer = HistoryPickerFooter::of(m);
        EXPECT_EQ(footer.state, c.state);
        EXPECT_EQ(hintsOf(footer), c.hints);
        EXPECT_EQ(footer.filterHint, c.filterHint);
        EXPECT_EQ(footer.count, c.count);
        if (c.state == 1)
            EXPECT_EQ(footer.message, QStringLiteral("Press a letter to set a paste shortcut — paste it later with Tab "
                                                     "then that letter. Esc to skip."));
        else
            EXPECT_FALSE(footer.message);
        model.reset();
    }
}

// A preview service on the test clock: answers after a second, with a card or nothing.
QCoro::Task<std::optional<LinkPreview>> laterPreview(ManualClock* clock, std::optional<LinkPreview> answer) {
    co_await clock->sleep(1.0);
    co_return answer;
}

TEST_F(PickerFooter, RowPreviewsFromTheCacheAndOnRequest) {
    seed({"  https://example.com/found \n", "https://example.com/missing", "https://example.com/a b", "ftp://example.com/x",
          "[image]"});
    QStringList cacheAsks, fetches;
    auto host = recorder.host();
    LinkPreview card;
    card.urlString = QStringLiteral("https://example.com/found");
    card.title = QStringLiteral("Found");
    host.cachedPreview = [&](const QString& link) -> std::optional<LinkPreview> {
        cacheAsks << link;
        if (link == QLatin1String("https://example.com/found")) return card;
        return std::nullopt;
    };
    host.fetchPreview = [&](QString link) {
        fetches << link;
        return laterPreview(&clock, link.endsWith(QLatin1String("found")) ? std::optional<LinkPreview>(card) : std::nullopt);
    };
    model = std::make_unique<HistoryPickerModel>(*store, searchCaches, defaults, host, clock, HistoryPickerModel::Work::inlineWork);
    model->start();
    HistoryPickerModel& m = *model;
    const QList<ClipItem> clips = store->items();

    // Only the rows laid out are read from the cache, trimmed links only.
    m.previews().prefill(clips.mid(0, 2));
    EXPECT_EQ(cacheAsks, (QStringList{"https://example.com/found", "https://example.com/missing"}));
    EXPECT_EQ(m.previews().byClip().value(clips[0].id).title, QStringLiteral("Found"));
    m.previews().prefill(clips.mid(0, 2));
    EXPECT_EQ(cacheAsks.size(), 3);  // the found one is not asked again

    // Not one web link: nothing at all, not even activity.
    const int activity = recorder.activity;
    for (int i : {2, 3, 4}) m.previews().fetch(clips[i]);
    EXPECT_EQ(recorder.activity, activity);
    EXPECT_TRUE(fetches.isEmpty());
    EXPECT_TRUE(m.previews().loading().isEmpty());

    // A miss: loading while it runs, then no mark and still no preview.
    m.previews().fetch(clips[1]);
    EXPECT_EQ(recorder.activity, activity + 1);
    EXPECT_TRUE(m.previews().loading().contains(clips[1].id));
    clock.advance(1.0);
    testing_support::drainEvents();
    EXPECT_TRUE(m.previews().loading().isEmpty());
    EXPECT_FALSE(m.previews().byClip().contains(clips[1].id));
    EXPECT_EQ(fetches, QStringList{"https://example.com/missing"});
}

}  // namespace
