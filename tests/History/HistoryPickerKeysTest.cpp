#include "History/HistoryPickerTestSupport.h"

namespace {

using Focus = HistoryPickerModel::Focus;

TextAction action(const QString& id, std::optional<QStringList> languages = std::nullopt) {
    TextAction a;
    a.id = id;
    a.title = id.left(1).toUpper() + id.mid(1);
    a.languages = std::move(languages);
    return a;
}

const QStringList kHistory = {"alpha*a", "beta", "gamma", "delta"};

struct KeyCase {
    const char* name;
    QStringList history;
    std::function<void(PickerTest&, HistoryPickerModel&)> setup;  // may be empty
    Focus focus;
    QList<HistoryPickerKey> keys;  // all are pressed; the last one's answer is checked
    bool handled;
    QStringList calls;  // host calls made by the keys
    std::function<void(PickerTest&, HistoryPickerModel&)> check;  // may be empty
};

class PickerKeys : public PickerTest {};

TEST_F(PickerKeys, KeyTable) {
    const auto keepSelection = [](int expected) {
        return [expected](PickerTest&, HistoryPickerModel& m) { EXPECT_EQ(m.selection(), expected); };
    };
    const KeyCase cases[] = {
        // Tab and paste by letter.
        {"tab without shortcuts does nothing", {"beta", "gamma"}, nullptr, Focus::search, {}, true, {},
         [](PickerTest&, HistoryPickerModel& m) {
             EXPECT_TRUE(m.toggleShortcutMode());
             EXPECT_FALSE(m.shortcuts().awaiting());
         }},
        {"tab then a letter pastes its clip", kHistory, [](PickerTest&, HistoryPickerModel& m) { m.toggleShortcutMode(); },
         Focus::search, {letter("a")}, true, {"paste alpha"},
         [](PickerTest&, HistoryPickerModel& m) { EXPECT_FALSE(m.shortcuts().awaiting()); }},
        {"tab then up disarms and moves nothing", kHistory,
         [](PickerTest&, HistoryPickerModel& m) { m.toggleShortcutMode(); }, Focus::list, {press(Qt::Key_Up)}, true, {},
         [](PickerTest&, HistoryPickerModel& m) {
             EXPECT_FALSE(m.shortcuts().awaiting());
             EXPECT_EQ(m.selection(), 1);
         }},
        {"tab then escape pastes nothing", kHistory, [](PickerTest&, HistoryPickerModel& m) { m.toggleShortcutMode(); },
         Focus::search, {press(Qt::Key_Escape)}, true, {}, nullptr},
        {"tab twice disarms", kHistory,
         [](PickerTest&, HistoryPickerModel& m) {
             m.toggleShortcutMode();
             m.toggleShortcutMode();
         },
         Focus::search, {letter("a")}, false, {}, nullptr},
        {"tab in prompt mode does nothing", kHistory,
         [](PickerTest&, HistoryPickerModel& m) {
             m.setTypeFilter(HistoryPickerModel::kPrompt);
             m.toggleShortcutMode();
         },
         Focus::search, {}, true, {}, [](PickerTest&, HistoryPickerModel& m) { EXPECT_FALSE(m.shortcuts().awaiting()); }},

        // Ctrl+digit.
        {"ctrl+2 pastes the second visible clip", kHistory, nullptr, Focus::search, {ctrl("2")}, true, {"paste beta"}, nullptr},
        {"ctrl+4 with three visible clips is ignored", {"beta", "gamma", "delta"}, nullptr, Focus::search, {ctrl("4")},
         false, {}, nullptr},
        {"ctrl+1 in stack mode is ignored", kHistory,
         [](PickerTest&, HistoryPickerModel& m) { m.setTypeFilter(HistoryPickerModel::kStack); }, Focus::search,
         {ctrl("1")}, false, {}, nullptr},

        // Pin, chooser, delete with Ctrl.
        {"ctrl+p with no selection is ignored", {}, nullptr, Focus::search, {ctrl("p")}, false, {}, nullptr},
        {"ctrl+p pins, then a letter becomes its shortcut", kHistory, nullptr, Focus::search, {ctrl("p"), letter("x")},
         true, {},
         [](PickerTest& t, HistoryPickerModel& m) {
             EXPECT_FALSE(m.shortcuts().assigningFor());
             const auto beta = t.store->itemForShortcut(QStringLiteral("x"));
             ASSERT_TRUE(beta);
             EXPECT_EQ(RecordingPickerHost::name(*beta), QStringLiteral("beta"));
             EXPECT_TRUE(beta->pinned);
         }},
        {"a slash ends the assignment and is typed", kHistory, nullptr, Focus::search,
         {ctrl("p"), press(Qt::Key_Slash, "/")}, false, {},
         [](PickerTest& t, HistoryPickerModel& m) {
             EXPECT_FALSE(m.shortcuts().assigningFor());
             EXPECT_FALSE(t.store->itemForShortcut(QStringLiteral("/")));
         }},
        {"ctrl+k with no actions keeps the chooser closed", kHistory, nullptr, Focus::search, {ctrl("k")}, true, {},
         [](PickerTest&, HistoryPickerModel& m) { EXPECT_FALSE(m.chooser().choices()); }},

        // Backspace.
        {"backspace with text edits the field", kHistory, [](PickerTest&, HistoryPickerModel& m) { m.setSearch("be"); },
         Focus::search, {press(Qt::Key_Backspace)}, false, {},
         [](PickerTest& t, HistoryPickerModel&) { EXPECT_EQ(t.store->items().size(), 4); }},
        {"backspace on an empty field removes the selected clip", kHistory, nullptr, Focus::search,
         {press(Qt::Key_Backspace)}, true, {},
         [](PickerTest& t, HistoryPickerModel& m) {
             EXPECT_EQ(names(t.store->items()), (QStringList{"alpha", "gamma", "delta"}));
             EXPECT_EQ(m.selection(), 1);
         }},
        {"held backspace removes one clip at most", kHistory, nullptr, Focus::search,
         {press(Qt::Key_Backspace), press(Qt::Key_Backspace, {}, {}, true), press(Qt::Key_Backspace, {}, {}, true)}, true,
         {}, [](PickerTest& t, HistoryPickerModel&) { EXPECT_EQ(t.store->items().size(), 3); }},
        {"a held backspace that starts on an empty field removes nothing", kHistory, nullptr, Focus::search,
         {press(Qt::Key_Backspace, {}, {}, true)}, true, {},
         [](PickerTest& t, HistoryPickerModel&) { EXPECT_EQ(t.store->items().size(), 4); }},
        {"ctrl+backspace with text removes the clip", kHistory, [](PickerTest&, HistoryPickerModel& m) { m.setSearch("x"); },
         Focus::search, {press(Qt::Key_Backspace, {}, Qt::ControlModifier)}, true, {},
         [](PickerTest& t, HistoryPickerModel&) { EXPECT_EQ(t.store->items().size(), 3); }},
        {"ctrl+d removes once, its repeats nothing", kHistory, nullptr, Focus::search,
         {ctrl("d"), {Qt::Key_D, "d", Qt::ControlModifier, true}}, true, {},
         [](PickerTest& t, HistoryPickerModel&) { EXPECT_EQ(names(t.store->items()), (QStringList{"alpha", "gamma", "delta"})); }},

        // Moving.
        {"down from the field enters the list", kHistory, nullptr, Focus::search, {press(Qt::Key_Down)}, true, {},
         [](PickerTest&, HistoryPickerModel& m) {
             EXPECT_TRUE(m.listFocused());
             EXPECT_EQ(m.selection(), 2);
         }},
        {"held down moves on each repeat and stops at the end", kHistory, nullptr, Focus::list,
         {press(Qt::Key_Down), press(Qt::Key_Down, {}, {}, true), press(Qt::Key_Down, {}, {}, true)}, true, {},
         keepSelection(3)},
        {"up on the first row goes to the field", kHistory, [](PickerTest&, HistoryPickerModel& m) { m.setSelection(0); },
         Focus::list, {press(Qt::Key_Up)}, true, {},
         [](PickerTest&, HistoryPickerModel& m) {
             EXPECT_TRUE(m.searchFocused());
             EXPECT_EQ(m.selection(), 0);
         }},
        {"up in prompt mode stays on row 0", kHistory,
         [](PickerTest&, HistoryPickerModel& m) {
             m.setTypeFilter(HistoryPickerModel::kPrompt);
             m.setSelection(0);
         },
         Focus::search, {press(Qt::Key_Up)}, true, {}, keepSelection(0)},
        {"left with the list focused goes to the field", kHistory, nullptr, Focus::list, {press(Qt::Key_Left)}, true, {},
         [](PickerTest&, HistoryPickerModel& m) { EXPECT_TRUE(m.searchFocused()); }},

        // Left and Right through the pills and chips.
        {"left with no clips is ignored", {}, nullptr, Focus::search, {press(Qt::Key_Left)}, false, {}, nullptr},
        {"left with text in the field is ignored", kHistory, [](PickerTest&, HistoryPickerModel& m) { m.setSearch("a"); },
         Focus::search, {press(Qt::Key_Left)}, false, {}, nullptr},
        {"left steps wrap over Groups, Prompt, Stack, All and the one type", kHistory, nullptr, Focus::search,
         {press(Qt::Key_Left)}, true, {},
         [](PickerTest&, HistoryPickerModel& m) {
             QStringList seen{m.list().typeFilter().value_or("All")};
             for (int i = 0; i < 5; ++i) {
                 EXPECT_TRUE(m.handleKey(press(Qt::Key_Left)));
                 seen << m.list().typeFilter().value_or("All");
             }
             EXPECT_EQ(seen, (QStringList{"Stack", "Prompt", "Groups", "Text", "All", "Stack"}));
             m.setTypeFilter(std::nullopt);
             EXPECT_TRUE(m.handleKey(press(Qt::Key_Right)));
             EXPECT_EQ(m.list().typeFilter(), QStringLiteral("Text"));
             EXPECT_TRUE(m.handleKey(press(Qt::Key_Right)));
             EXPECT_EQ(m.list().typeFilter(), QStringLiteral("Groups"));
         }},

        // Return.
        {"return pastes the selection", kHistory, nullptr, Focus::search, {press(Qt::Key_Return)}, true, {"paste beta"}, nullptr},
        {"ctrl+return pastes plain text", kHistory, nullptr, Focus::list, {press(Qt::Key_Enter, {}, Qt::ControlModifier)},
         true, {"paste beta plain"}, nullptr},
        {"return with nothing selected is still handled", {}, nullptr, Focus::search, {press(Qt::Key_Return)}, true, {}, nullptr},
        {"shift+return on a clip that is not a result pastes", kHistory, nullptr, Focus::search,
         {press(Qt::Key_Return, {}, Qt::ShiftModifier)}, true, {"paste beta"}, nullptr},
        {"shift+return on a result starts a follow-up", {"Fix:shorter", "beta"}, nullptr, Focus::search,
         {press(Qt::Key_Return, {}, Qt::ShiftModifier)}, true, {},
         [](PickerTest&, HistoryPickerModel& m) {
             EXPECT_EQ(m.list().typeFilter(), HistoryPickerModel::kPrompt);
             ASSERT_TRUE(m.continueTarget());
             EXPECT_EQ(RecordingPickerHost::name(*m.continueTarget()), QStringLiteral("shorter"));
             EXPECT_EQ(m.fieldPlaceholder(), QStringLiteral("Follow up on the Fix result — type what to change…"));
         }},
        {"return in prompt mode runs the trimmed prompt", kHistory,
         [](PickerTest&, HistoryPickerModel& m) {
             m.setTypeFilter(HistoryPickerModel::kPrompt);
             m.setSelection(2);
             m.setSearch("  make it shorter \n");
         },
         Focus::search, {press(Qt::Key_Return)}, true, {"prompt gamma: make it shorter"}, nullptr},
        {"a blank prompt runs nothing", kHistory,
         [](PickerTest&, HistoryPickerModel& m) {
             m.setTypeFilter(HistoryPickerModel::kPrompt);
             m.setSearch("   ");
         },
         Focus::search, {press(Qt::Key_Return)}, true, {}, nullptr},
        {"escape closes", kHistory, nullptr, Focus::search, {press(Qt::Key_Escape)}, true, {"close"}, nullptr},

        // Letters.
        {"a letter in the field is typed", kHistory, nullptr, Focus::search, {letter("a")}, false, {}, nullptr},
        {"a letter with the list focused pastes its clip", kHistory, nullptr, Focus::list, {letter("a")}, true,
         {"paste alpha"}, nullptr},
        {"a letter no clip carries is swallowed by the list", kHistory, nullptr, Focus::list, {letter("q")}, true, {}, nullptr},

        // Modes by key.
        {"ctrl+shift+g toggles groups", kHistory, nullptr, Focus::search,
         {{Qt::Key_G, "G", Qt::ControlModifier | Qt::ShiftModifier, false}}, true, {},
         [](PickerTest&, HistoryPickerModel& m) { EXPECT_TRUE(m.list().isGroupMode()); }},
        {"ctrl+shift+s twice leaves stack mode", kHistory, nullptr, Focus::search,
         {{Qt::Key_S, "s", Qt::ControlModifier | Qt::ShiftModifier, false},
          {Qt::Key_S, "S", Qt::ControlModifier | Qt::ShiftModifier, false}},
         true, {}, [](PickerTest&, HistoryPickerModel& m) { EXPECT_FALSE(m.list().typeFilter()); }},

        // Stack mode.
        {"return in stack mode stacks text clips, not images", {"beta", "[image]", "gamma"},
         [](PickerTest&, HistoryPickerModel& m) { m.setTypeFilter(HistoryPickerModel::kStack); }, Focus::search,
         {press(Qt::Key_Return), press(Qt::Key_Down), press(Qt::Key_Return)}, true, {},
         [](PickerTest&, HistoryPickerModel& m) { EXPECT_EQ(names(m.stack().clips()), QStringList{"beta"}); }},
        {"ctrl+return with an empty stack does nothing", kHistory,
         [](PickerTest&, HistoryPickerModel& m) { m.setTypeFilter(HistoryPickerModel::kStack); }, Focus::search,
         {press(Qt::Key_Return, {}, Qt::ControlModifier)}, true, {}, nullptr},
        {"stack, reorder and paste", kHistory,
         [](PickerTest&, HistoryPickerModel& m) { m.setTypeFilter(HistoryPickerModel::kStack); }, Focus::search,
         {press(Qt::Key_Return), press(Qt::Key_Down), press(Qt::Key_Return), press(Qt::Key_Up, {}, Qt::ControlModifier),
          press(Qt::Key_Return, {}, Qt::ControlModifier)},
         true, {"stack gamma,beta"},
         [](PickerTest&, HistoryPickerModel& m) {
             EXPECT_EQ(m.stack().order(m.stack().clips()[0]), 1);
             EXPECT_EQ(m.stack().clips().size(), 2);  // pasting keeps the stack
         }},
        {"ctrl+k on a stack runs one action over it", kHistory,
         [](PickerTest& t, HistoryPickerModel& m) {
             t.recorder.stackActions = {action("fix")};
             m.setTypeFilter(HistoryPickerModel::kStack);
             m.handleKey(press(Qt::Key_Return));
         },
         Focus::search, {ctrl("k"), press(Qt::Key_Return)}, true, {"run-stack beta fix -"},
         [](PickerTest&, HistoryPickerModel& m) {
             EXPECT_FALSE(m.chooser().choices());
             EXPECT_EQ(m.stack().clips().size(), 1);
         }},

        // The open chooser.
        {"the open chooser swallows letters, Left, Right and Backspace", kHistory,
         [](PickerTest& t, HistoryPickerModel&) { t.recorder.actions = {action("fix"), action("organize")}; },
         Focus::search,
         {ctrl("k"), letter("x"), press(Qt::Key_Left), press(Qt::Key_Right), press(Qt::Key_Backspace)}, true, {},
         [](PickerTest& t, HistoryPickerModel& m) {
             ASSERT_TRUE(m.chooser().choices());
             EXPECT_EQ(m.list().search(), QString());
             EXPECT_EQ(m.list().typeFilter(), std::nullopt);
             EXPECT_EQ(t.store->items().size(), 4);
         }},
        {"down then return runs the highlighted choice", kHistory,
         [](PickerTest& t, HistoryPickerModel&) { t.recorder.actions = {action("fix"), action("translate", QStringList{"French"})}; },
         Focus::search, {ctrl("k"), press(Qt::Key_Down), press(Qt::Key_Down), press(Qt::Key_Return)}, true,
         {"run beta translate French"}, [](PickerTest&, HistoryPickerModel& m) { EXPECT_FALSE(m.chooser().choices()); }},
        {"escape closes the chooser and runs nothing", kHistory,
         [](PickerTest& t, HistoryPickerModel&) { t.recorder.actions = {action("fix")}; }, Focus::search,
         {ctrl("k"), press(Qt::Key_Escape)}, true, {},
         [](PickerTest&, HistoryPickerModel& m) { EXPECT_FALSE(m.chooser().choices()); }},
        {"right on a list row opens its chooser", kHistory,
         [](PickerTest& t, HistoryPickerModel&) { t.recorder.actions = {action("fix")}; }, Focus::list,
         {press(Qt::Key_Right)}, true, {},
         [](PickerTest&, HistoryPickerModel& m) {
             ASSERT_TRUE(m.chooser().item());
             EXPECT_EQ(RecordingPickerHost::name(*m.chooser().item()), QStringLiteral("beta"));
         }},
        {"a result's chooser starts with the follow-up, which enters prompt mode", {"Fix:shorter", "beta"},
         [](PickerTest& t, HistoryPickerModel&) { t.recorder.actions = {action("fix")}; }, Focus::search,
         {ctrl("k")}, true, {},
         [](PickerTest&, HistoryPickerModel& m) {
             ASSERT_TRUE(m.chooser().choices());
             ASSERT_EQ(m.chooser().choices()->size(), 2);
             EXPECT_EQ(m.chooser().choices()->first().title, QStringLiteral("Continue with a follow-up prompt…"));
             EXPECT_TRUE(m.handleKey(press(Qt::Key_Return)));
             EXPECT_FALSE(m.chooser().choices());
             EXPECT_TRUE(m.list().isPromptMode());
             ASSERT_TRUE(m.continueTarget());
             EXPECT_EQ(RecordingPickerHost::name(*m.selectedItem()), QStringLiteral("shorter"));
         }},
    };

    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = RecordingPickerHost();
        store->clear(false);
        HistoryPickerModel& m = open(c.history);
        if (c.setup) c.setup(*this, m);
        m.setFocus(c.focus);
        recorder.calls.clear();
        bool handled = true;
        for (const HistoryPickerKey& k : c.keys) handled = m.handleKey(k);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(recorder.calls, c.calls);
        if (c.check) c.check(*this, m);
        model.reset();
    }
}

TEST_F(PickerKeys, GroupsModeRightOpensAndLeftClosesFromAMember) {
    HistoryPickerModel& m = open({"https://github.com/a", "https://github.com/b", "note one", "https://github.com/c"});
    m.setTypeFilter(HistoryPickerModel::kGroups);
    const auto rows = m.groups().rows();
    ASSERT_FALSE(rows.isEmpty());
    int header = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].kind == ClipGrouping::Row::Kind::header) header = i;
    ASSERT_GE(header, 0);
    m.setFocus(Focus::list);
    m.setSelection(header);
    EXPECT_TRUE(m.handleKey(press(Qt::Key_Right)));
    EXPECT_EQ(m.groups().expanded().size(), 1);
    m.move(+1);  // onto the first member
    ASSERT_EQ(m.groups().rows()[m.selection()].kind, ClipGrouping::Row::Kind::member);
    EXPECT_TRUE(m.handleKey(press(Qt::Key_Left)));
    EXPECT_TRUE(m.groups().expanded().isEmpty());
    EXPECT_EQ(m.selection(), header);
    // Left on a collapsed header leaves for the field.
    EXPECT_TRUE(m.handleKey(press(Qt::Key_Left)));
    EXPECT_TRUE(m.searchFocused());
}

TEST(PickerChoices, FlattenChoices) {
    const auto translate = action("translate", QStringList{"French", "German"});
    const auto none = action("summarize", QStringList{});
    const auto choices = HistoryActionChooserModel::flattenChoices({action("fix"), translate, none});
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[0].id, QStringLiteral("fix"));
    EXPECT_EQ(choices[0].title, QStringLiteral("Fix"));
    EXPECT_EQ(choices[0].language, std::nullopt);
    EXPECT_EQ(choices[1].id, QStringLiteral("translate::French"));
    EXPECT_EQ(choices[1].title, QStringLiteral("Translate → French"));
    EXPECT_EQ(choices[1].language, QStringLiteral("French"));
    EXPECT_EQ(choices[2].id, QStringLiteral("translate::German"));
    EXPECT_EQ(choices[2].action, translate);

    // A name of one character with 300,000 marks, from an older file, is listed cut to the
    // bounds; the action itself keeps its name.
    TextAction heavy = action("custom-heavy", QStringList{"French"});
    heavy.title = QStringLiteral("x") + QString(300000, QChar(0x0301));
    const auto listed = HistoryActionChooserModel::flattenChoices({heavy});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_LE(listed[0].title.size(), 490);
    EXPECT_TRUE(listed[0].title.endsWith(QStringLiteral("… → French")));
    EXPECT_EQ(listed[0].action.title, heavy.title);
}

}  // namespace
