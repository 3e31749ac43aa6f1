#include "History/HistoryPickerRows.h"
#include "History/HistoryPickerTestSupport.h"
#include "History/HistoryPickerView.h"
#include "History/HistoryTypeFilterBar.h"
#include "Popup/PopupStyle.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace {

QString shotPath(const QString& name) {
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/history"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

class PickerView : public PickerTest {
public:
    std::unique_ptr<HistoryPickerView> view;

    void SetUp() override {
        PickerTest::SetUp();
        PopupStyle::ensureApplicationFont();
    }
    void TearDown() override {
        view.reset();
        model.reset();
    }

    HistoryPickerView& show(const QStringList& history = {}) {
        open(history);
        view = std::make_unique<HistoryPickerView>(*model);
        view->show();
        view->activateWindow();
        QApplication::setActiveWindow(view.get());
        QCoreApplication::processEvents();
        return *view;
    }
    void key(int k, Qt::KeyboardModifiers mods = {}, bool repeat = false, const QString& text = {}) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view->searchField();
        QKeyEvent press(QEvent::KeyPress, k, mods, text, repeat);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods, text, repeat);
        QApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
    }
    void typeText(const QString& text) {
        for (QChar c : text) key(Qt::Key_A + (c.toLower().unicode() - 'a'), {}, false, QString(c));
    }
    void shot(const QString& name) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(view->grab().save(shotPath(name)));
    }
    // The host calls other than the pointer crossing the panel.
    QStringList calls() const {
        QStringList out;
        for (const QString& c : recorder.calls)
            if (!c.startsWith(QLatin1String("hover "))) out << c;
        return out;
    }
    int rowOf(const QString& rowId) const {
        for (int i = 0; i < view->rows().rowCount(); ++i)
            if (view->rows().rowId(i) == rowId) return i;
        return -1;
    }
};

TEST_F(PickerView, KeysGoToTheModelBeforeTheField) {
    show({"alpha*a", "beta", "gamma", "delta"});
    QLineEdit* field = view->searchField();
    ASSERT_EQ(QApplication::focusWidget(), field);

    // Tab and Shift+Tab arm and disarm the shortcut, the focus stays.
    key(Qt::Key_Tab);
    EXPECT_TRUE(model->awaitingShortcut());
    EXPECT_EQ(QApplication::focusWidget(), field);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(model->awaitingShortcut());
    EXPECT_EQ(QApplication::focusWidget(), field);

    // Unhandled letters type; Ctrl+K with the caret at the start opens the chooser, the text stays.
    recorder.actions = {TextAction{.id = "fix", .title = "Fix"}};
    typeText("abc");
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(model->search(), QStringLiteral("abc"));
    field->setCursorPosition(0);
    key(Qt::Key_K, Qt::ControlModifier, false, QStringLiteral("\x0b"));
    EXPECT_TRUE(model->actionChoices());
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(view->mainArea()->currentWidget(), view->chooser());
}

TEST_F(PickerView, CtrlDAndBackspaceRemoveOneClipAtMost) {
    show({"alpha", "beta", "gamma", "delta"});
    QLineEdit* field = view->searchField();
    typeText("abc");
    field->setCursorPosition(0);
    key(Qt::Key_D, Qt::ControlModifier, false, QStringLiteral("\x04"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(store->items().size(), 3);
    // Clear the field by hand, then hold Backspace: one clip goes, the repeats take none.
    field->clear();
    model->setSearch(QString());
    clock.advance(0.07);
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace, {}, true);
    key(Qt::Key_Backspace, {}, true);
    EXPECT_EQ(store->items().size(), 2);
}

TEST_F(PickerView, AHeldDownMovesOnEachRepeat) {
    show({"a1", "a2", "a3", "a4", "a5"});
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), view->listFocusTarget());
    key(Qt::Key_Down, {}, true);
    key(Qt::Key_Down, {}, true);
    EXPECT_EQ(model->selection(), 3);
    // Letters with the list focused never reach the field.
    typeText("q");
    EXPECT_EQ(view->searchField()->text(), QString());
}

TEST_F(PickerView, PiecesPerState) {
    show({});
    EXPECT_FALSE(view->filterBar()->isVisible());
    EXPECT_EQ(view->mainArea()->currentWidget()->findChild<QLabel*>(QStringLiteral("emptyText")), view->emptyText());
    EXPECT_EQ(view->emptyText()->text(), QStringLiteral("No clipboard history yet"));
    shot(QStringLiteral("picker-empty"));
    typeText("zz");
    EXPECT_EQ(view->emptyText()->text(), QStringLiteral("No matches"));
    shot(QStringLiteral("picker-no-matches"));
    EXPECT_FALSE(view->banner()->isVisible());

    // A pause whose end is past shows nothing; one still ahead shows and counts down.
    store->setPause(HistoryPause{clock.now().addSecs(-5)});
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->banner()->isVisible());
    store->setPause(HistoryPause{clock.now().addSecs(150)});
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->banner()->isVisible());
    EXPECT_EQ(view->bannerText()->text(), QStringLiteral("History Paused (3 min left) — new copies aren’t being saved."));
    clock.advance(60);
    EXPECT_EQ(view->bannerText()->text(), QStringLiteral("History Paused (2 min left) — new copies aren’t being saved."));
    shot(QStringLiteral("picker-paused"));
}

TEST_F(PickerView, ClicksSelectThenPasteOrStack) {
    show({"alpha", "beta", "gamma"});
    const QRect second = view->list()->visualRect(view->rows().index(1));
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(model->selection(), 1);
    EXPECT_EQ(calls(), QStringList{"paste beta"});
    model->setTypeFilter(HistoryPickerModel::kStack);
    QCoreApplication::processEvents();
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->visualRect(view->rows().index(2)).center());
    EXPECT_EQ(names(model->stack()), QStringList{"gamma"});
    EXPECT_EQ(calls(), QStringList{"paste beta"});
}

TEST_F(PickerView, AMemberRowsIconSits26PixelsRightOfASingleRows) {
    show({"https://github.com/a", "https://github.com/b", "https://github.com/c", "note"});
    model->setTypeFilter(HistoryPickerModel::kGroups);
    const auto rows = model->groupedRows();
    ASSERT_GE(rows.size(), 2);
    model->expandGroup(rows[0].group.key);
    QCoreApplication::processEvents();
    const QRect r(0, 0, 600, 61);
    const auto member = ClipGrouping::Row::member(model->groupedRows()[1].clip, rows[0].group.key);
    const auto single = ClipGrouping::Row::single(model->groupedRows()[1].clip);
    EXPECT_EQ(HistoryPickerRowDelegate::leadingIconRect(r, member).left() -
                  HistoryPickerRowDelegate::leadingIconRect(r, single).left(),
              26);
    // A header click selects it and closes the group.
    const int header = rowOf(QStringLiteral("group:") + rows[0].group.key);
    ASSERT_GE(header, 0);
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                      view->list()->visualRect(view->rows().index(header)).center());
    EXPECT_EQ(model->selection(), header);
    EXPECT_TRUE(model->expandedGroups().isEmpty());
}

TEST_F(PickerView, TrayChipsAndButtons) {
    const QString exactly24 = QStringLiteral("abcdefghijklmnopqrstuvwx");
    show({exactly24, exactly24 + QStringLiteral("y"), QStringLiteral("two\nlines")});
    model->setTypeFilter(HistoryPickerModel::kStack);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->tray()->isVisible());
    shot(QStringLiteral("picker-stack-empty"));
    for (int i = 0; i < 3; ++i) {
        model->setSelection(i);
        model->toggleInStack(model->selectedItem());
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the tray's old chips
    const auto chips = view->stackChips();
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[0]->property("chipText").toString(), exactly24);
    EXPECT_EQ(chips[1]->property("chipText").toString(), exactly24 + QStringLiteral("…"));
    EXPECT_EQ(chips[2]->property("chipText").toString(), QStringLiteral("two lines"));
    EXPECT_EQ(view->trayPasteButton()->text(), QStringLiteral("Paste 3"));
    EXPECT_FALSE(view->trayActionButton()->isEnabled());
    shot(QStringLiteral("picker-stack-three"));
    QTest::mouseClick(chips[1], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->stack().size(), 2);
}

TEST_F(PickerView, AChooserClickRunsThatRow) {
    TextAction translate{.id = "translate", .title = "Translate", .systemImage = "globe"};
    translate.languages = QStringList{"French", "German", "Spanish"};
    recorder.actions = {TextAction{.id = "fix", .title = "Fix", .systemImage = "checkmark.circle"}, translate};
    show({"alpha", "beta"});
    model->requestActionChooser();
    QCoreApplication::processEvents();
    ASSERT_EQ(view->chooser()->count(), 4);
    shot(QStringLiteral("picker-chooser"));
    QTest::mouseClick(view->chooser()->viewport(), Qt::LeftButton, {},
                      view->chooser()->visualItemRect(view->chooser()->item(2)).center());
    EXPECT_EQ(calls(), QStringList{"run alpha translate German"});
    EXPECT_EQ(view->mainArea()->currentWidget(), view->list());
}

TEST_F(PickerView, LiveMenusOnlyOnTheSelectedAndTheHoveredRow) {
    show({"alpha", "beta", "gamma"});
    ASSERT_EQ(model->selection(), 0);
    EXPECT_EQ(view->liveMenu(0)->property("rowId").toString(), view->rows().rowId(0));
    EXPECT_TRUE(view->liveMenu(0)->isVisible());
    EXPECT_FALSE(view->liveMenu(1)->isVisible());
    model->setHoveredItem(*idOf("gamma"));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->liveMenu(1)->property("rowId").toString(), view->rows().rowId(2));
    EXPECT_TRUE(view->liveMenu(1)->isVisible());
    EXPECT_EQ(view->liveMenu(1)->toolTip(), QStringLiteral("Run an action on this clip"));
    model->setHoveredItem(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->liveMenu(1)->isVisible());
    // In Stack mode the badge takes the menu's place.
    model->setTypeFilter(HistoryPickerModel::kStack);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->liveMenu(0)->isVisible());
}

QStringList menuItems(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) out << QStringLiteral("---");
        else if (a->menu()) out << a->text() + QStringLiteral(" >") + QString::number(a->menu()->actions().size());
        else out << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)")) +
                        (a->property("symbol").isValid() ? QStringLiteral(" [") + a->property("symbol").toString() + "]" : QString());
    }
    return out;
}

TEST_F(PickerView, MenuContents) {
    show({"Fix:shorter", "beta", "[image]"});
    QMenu menu;
    const ClipItem result = store->items()[0];
    view->fillActionsMenu(menu, result);
    EXPECT_EQ(menuItems(menu), (QStringList{"Continue with a follow-up prompt… [arrow.turn.down.right]", "---",
                                            "No actions available (off)"}));
    TextAction fix{.id = "fix", .title = "Fix", .systemImage = "checkmark.circle"};
    TextAction translate{.id = "translate", .title = "Translate"};
    translate.languages = QStringList{"French", "German"};
    TextAction empty{.id = "custom-x", .title = "Say"};
    empty.languages = QStringList{};
    recorder.actions = {fix, translate, empty};
    view->fillActionsMenu(menu, store->items()[1]);
    EXPECT_EQ(menuItems(menu), (QStringList{"Fix [checkmark.circle]", "Translate >2", "Say >0"}));
    menu.actions()[1]->menu()->actions()[1]->trigger();
    EXPECT_EQ(calls(), QStringList{"run beta translate German"});

    TextAction custom{.id = "custom-y", .title = "Describe", .systemImage = "sparkles"};
    recorder.imageActions = {{"ocr", "Copy Text", ImageSource::ocr, std::nullopt},
                             {"colors", "Colors", ImageSource::colors, std::nullopt},
                             {"stats", "Statistics", ImageSource::stats, std::nullopt},
                             {"custom-y", "Describe", ImageSource::ocr, custom}};
    view->fillActionsMenu(menu, store->items()[2]);
    EXPECT_EQ(menuItems(menu), (QStringList{"Copy Text [text.viewfinder]", "Colors [eyedropper.halffull]",
                                            "Statistics [chart.bar.xaxis]", "Describe [sparkles]"}));
    recorder.imageActions.clear();
    view->fillActionsMenu(menu, store->items()[2]);
    EXPECT_EQ(menuItems(menu), QStringList{"No actions available (off)"});
}

TEST_F(PickerView, Screenshots) {
    seed({"Fix:The meeting moved to Thursday at 10.", "https://example.com/article", "[image]",
          "Pinned note with a shortcut*n", "let value = compute(42)\nreturn value", "A plain line of text"});
    model = std::make_unique<HistoryPickerModel>(*store, defaults, recorder.host(), clock,
                                                 HistoryPickerModel::Work::inlineWork);
    model->start();
    view = std::make_unique<HistoryPickerView>(*model);
    view->show();
    QCoreApplication::processEvents();
    shot(QStringLiteral("picker-mixed"));
    model->setTypeFilter(QStringLiteral("Link"));
    shot(QStringLiteral("picker-type-chip"));
    model->setTypeFilter(HistoryPickerModel::kGroups);
    if (!model->groupedRows().isEmpty()) model->expandGroup(model->groupedRows()[0].group.key);
    shot(QStringLiteral("picker-groups"));
    model->setTypeFilter(std::nullopt);
    model->setSelection(1);
    model->continueFrom(*model->selectedItem());
    shot(QStringLiteral("picker-prompt-follow-up"));
    model->setTypeFilter(std::nullopt);
    model->setSelection(2);
    model->togglePinSelected();
    shot(QStringLiteral("picker-assign-shortcut"));
    model->handleKey(press(Qt::Key_Escape));
    model->toggleShortcutMode();
    shot(QStringLiteral("picker-tab-armed"));
    EXPECT_TRUE(model->awaitingShortcut());
}

}  // namespace
