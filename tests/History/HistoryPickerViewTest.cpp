#include "Clipboard/LinkPreviewService.h"
#include "History/HistoryPickerFaces.h"
#include "History/HistoryPickerHintRowView.h"
#include "History/HistoryPickerRowsModel.h"
#include "History/HistoryPickerTestSupport.h"
#include "History/HistoryPickerView.h"
#include "History/HistoryTypeFilterBarView.h"
#include "Widgets/WidgetStyle.h"
#include "support/FakeWorkspace.h"
#include "support/PaintedText.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

namespace {

QString shotPath(const QString& name) {
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots/history"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

class PickerView : public PickerTest {
public:
    FakeWorkspace desktop;  // the source programs' icons
    HistoryPickerFaces faces;  // the program's, shared by its views
    std::unique_ptr<HistoryPickerView> view;

    void SetUp() override {
        PickerTest::SetUp();
        WidgetStyle::ensureApplicationFont();
    }
    void TearDown() override {
        view.reset();
        model.reset();
    }

    HistoryPickerView& show(const QStringList& history = {}) {
        open(history);
        view = std::make_unique<HistoryPickerView>(*model, desktop, faces);
        view->show();
        view->activateWindow();
        // The window is active once the platform has delivered its activation.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QCoreApplication::processEvents();
        return *view;
    }
    // The picker over the seeded history with a host of the test's own.
    void showWith(const HistoryPickerHost& host) {
        model = std::make_unique<HistoryPickerModel>(*store, searchCaches, defaults, host, clock, HistoryPickerModel::Work::inlineWork);
        model->start();
        view = std::make_unique<HistoryPickerView>(*model, desktop, faces);
        view->show();
        QCoreApplication::processEvents();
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
    EXPECT_TRUE(model->shortcuts().awaiting());
    EXPECT_EQ(QApplication::focusWidget(), field);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(model->shortcuts().awaiting());
    EXPECT_EQ(QApplication::focusWidget(), field);

    // Unhandled letters type; Ctrl+K with the caret at the start opens the chooser, the text stays.
    recorder.actions = {TextAction{.id = "fix", .title = "Fix"}};
    typeText("abc");
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(model->list().search(), QStringLiteral("abc"));
    field->setCursorPosition(0);
    key(Qt::Key_K, Qt::ControlModifier, false, QStringLiteral("\x0b"));
    EXPECT_TRUE(model->chooser().choices());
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

// The picker stays alive after it closes, until the next one replaces it: while hidden it arms
// no timer, and shown again its pause banner is up to date at once.
TEST_F(PickerView, AHiddenPickerArmsNoTimer) {
    show({"alpha"});
    clock.advance(5);  // whatever the opening scheduled once is done
    const int whileShown = clock.pendingTimers();
    EXPECT_GE(whileShown, 1);
    view->hide();
    EXPECT_EQ(clock.pendingTimers(), 0);
    store->setPause(HistoryPause{clock.now().addSecs(150)});  // the store's own timer ends the pause
    QCoreApplication::processEvents();
    const int pauseTimers = clock.pendingTimers();

    clock.advance(60);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->bannerText()->text(), QStringLiteral("History Paused (2 min left) — new copies aren’t being saved."));
    EXPECT_EQ(clock.pendingTimers(), whileShown + pauseTimers);
    clock.advance(60);
    EXPECT_EQ(view->bannerText()->text(), QStringLiteral("History Paused (1 min left) — new copies aren’t being saved."));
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
    EXPECT_EQ(names(model->stack().clips()), QStringList{"gamma"});
    EXPECT_EQ(calls(), QStringList{"paste beta"});
}

TEST_F(PickerView, AMemberRowsIconSits26PixelsRightOfASingleRows) {
    show({"https://github.com/a", "https://github.com/b", "https://github.com/c", "note"});
    model->setTypeFilter(HistoryPickerModel::kGroups);
    const auto rows = model->groups().rows();
    ASSERT_GE(rows.size(), 2);
    model->expandGroup(rows[0].group.key);
    QCoreApplication::processEvents();
    shot(QStringLiteral("picker-groups-open"));
    const QRect r(0, 0, 600, 61);
    const auto member = ClipGrouping::Row::member(model->groups().rows()[1].clip, rows[0].group.key);
    const auto single = ClipGrouping::Row::single(model->groups().rows()[1].clip);
    EXPECT_EQ(HistoryPickerRowDelegate::leadingIconRect(r, member).left() -
                  HistoryPickerRowDelegate::leadingIconRect(r, single).left(),
              26);
    // The "Preview" control follows the text column, so it never overlaps a member's age.
    const ClipItem link = model->groups().rows()[1].clip;
    EXPECT_EQ(view->rows().rowId(1).left(7), QStringLiteral("member:"));
    const auto* delegate = static_cast<HistoryPickerRowDelegate*>(view->list()->itemDelegate());
    EXPECT_EQ(delegate->previewButtonRect(r, link, true).left() - delegate->previewButtonRect(r, link, false).left(), 26);
    // A header click selects it and closes the group.
    const int header = rowOf(QStringLiteral("group:") + rows[0].group.key);
    ASSERT_GE(header, 0);
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                      view->list()->visualRect(view->rows().index(header)).center());
    EXPECT_EQ(model->selection(), header);
    EXPECT_TRUE(model->groups().expanded().isEmpty());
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
    EXPECT_EQ(model->stack().clips().size(), 2);
}

TEST_F(PickerView, AChooserClickRunsThatRow) {
    TextAction translate{.id = "translate", .title = "Translate", .systemImage = "globe"};
    translate.languages = QStringList{"French", "German", "Spanish"};
    recorder.actions = {TextAction{.id = "fix", .title = "Fix", .systemImage = "checkmark.circle"}, translate};
    show({"alpha", "beta"});
    model->requestActionChooser();
    QCoreApplication::processEvents();
    ASSERT_EQ(view->chooser()->count(), 4);
    const auto highlighted = [&] {
        QList<int> rows;
        for (int i = 0; i < view->chooser()->count(); ++i)
            if (view->chooser()->item(i)->isSelected()) rows << i;
        return rows;
    };
    EXPECT_EQ(highlighted(), QList<int>{0});
    model->handleKey(press(Qt::Key_Down));
    QCoreApplication::processEvents();
    EXPECT_EQ(highlighted(), QList<int>{1});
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

// The live buttons of every view, one made for each opening, show the program's one drawn
// face: a face drawn by each view would stay behind in Qt's pixmap cache after the view.
TEST_F(PickerView, EveryViewShowsTheProgramsOneActionsFace) {
    show({"alpha", "beta"});
    const QIcon first = view->liveMenu(0)->icon();
    const QSize size = HistoryPickerRowDelegate::actionsFaceSize();
    ASSERT_FALSE(first.pixmap(size).isNull());
    EXPECT_EQ(view->liveMenu(0)->iconSize(), size);
    const qint64 drawn = first.pixmap(size).cacheKey();
    view.reset();
    show({"alpha", "beta"});
    for (int which = 0; which < 2; ++which) {
        EXPECT_EQ(view->liveMenu(which)->icon().cacheKey(), first.cacheKey()) << which;
        EXPECT_EQ(view->liveMenu(which)->icon().pixmap(size).cacheKey(), drawn) << which;
    }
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

TEST_F(PickerView, ASelectionEasesToTheCentreAndOutOfRangeScrollsNothing) {
    QStringList clips;
    for (int i = 0; i < 30; ++i) clips << QStringLiteral("clip %1").arg(i);
    show(clips);
    QScrollBar* bar = view->list()->verticalScrollBar();
    const auto rowCentreOffset = [&](int row) {
        return view->list()->visualRect(view->rows().index(row)).center().y() - view->list()->viewport()->height() / 2;
    };
    // Opening at the first row leaves the list at its top, the row whole.
    ASSERT_EQ(model->selection(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(view->list()->visualRect(view->rows().index(0)).top(), 0);

    model->setSelection(12);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0) << "the scroll eases in, it does not jump";
    clock.advance(0.05);
    const int midway = bar->value();
    EXPECT_GT(midway, 0);
    EXPECT_GT(rowCentreOffset(12), 0);
    clock.advance(0.1);
    EXPECT_NEAR(rowCentreOffset(12), 0, 1);
    const int centred = bar->value();

    for (int outside : {-1, int(clips.size())}) {
        model->setSelection(outside);
        QCoreApplication::processEvents();
        clock.advance(0.2);
        EXPECT_EQ(bar->value(), centred) << outside;
    }
    // The last rows cannot reach the centre: the list stops at its end.
    model->setSelection(29);
    clock.advance(0.2);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(PickerView, FilterBarTrayAndFooterAreOneRowEach) {
    show({"Fix:The meeting moved to Thursday at 10.", "https://example.com/article", "Pinned note*n", "A plain line"});
    for (int i = 0; i < model->list().filtered().size(); ++i)
        if (model->list().filtered()[i].generatedByLabel()) model->setSelection(i);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The widest footer: every hint of the field-focused state, both bracketed ones and the filter hint.
    auto* hints = view->footer()->findChild<HistoryPickerHintRowView*>(QStringLiteral("hints"));
    ASSERT_TRUE(hints);
    QStringList keys;
    for (const auto& h : hints->hints()) keys << h.keys;
    EXPECT_EQ(keys, (QStringList{"Return", "Down", "Shift+Return", "Ctrl+P", "Ctrl+D", "Tab", "Left/Right"}));
    EXPECT_EQ(hints->fit(hints->width()).shown, keys.size()) << "every hint fits in the 600 px panel";
    const int line = QFontMetrics(WidgetStyle::font(10, QFont::DemiBold)).height();
    EXPECT_LT(view->footer()->height(), 2 * line + 12) << "one line of hints";

    QToolButton* all = view->filterBar()->chip(QStringLiteral("__all__"));
    EXPECT_EQ(view->filterBar()->height(), all->height() + 6);
    EXPECT_LE(view->filterBar()->height(), 34);
    EXPECT_FALSE(view->filterBar()->strip()->viewport()->autoFillBackground());

    model->setTypeFilter(HistoryPickerModel::kStack);
    model->setSelection(0);
    model->toggleInStack(model->selectedItem());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view->stackChips().size(), 1);
    const int tallest = qMax(view->stackChips()[0]->height(), view->trayPasteButton()->height());
    EXPECT_LE(view->tray()->height(), tallest + 14 + 2);
}

TEST(PickerHintRow, NarrowsThenEndsInAnEllipsisAfterWholeHints) {
    WidgetStyle::ensureApplicationFont();
    const QList<HistoryPickerFooter::Hint> hints{{"Return", "paste"}, {"Shift+Return", "continue"}, {"Ctrl+D", "delete"},
                                                 {"Left/Right", "filter"}};
    HistoryPickerHintRowView row(hints);
    const int natural = row.sizeHint().width();
    struct Case {
        int width;
        bool condensed;
        int shown;
    };
    const HistoryPickerHintRowView::Fit narrowest = row.fit(natural - 1);
    ASSERT_TRUE(narrowest.condensed);
    ASSERT_EQ(narrowest.shown, 4) << "the narrow font takes what the full one misses by a pixel";
    for (const Case& c : {Case{natural, false, 4}, Case{natural + 50, false, 4}, Case{narrowest.width, true, 4},
                          Case{natural / 2, true, 1}, Case{10, true, 0}}) {
        const auto f = row.fit(c.width);
        EXPECT_EQ(f.condensed, c.condensed) << c.width;
        EXPECT_EQ(f.shown, c.shown) << c.width;
        if (c.shown > 0) EXPECT_LE(f.width, c.width) << c.width;
    }
}

TEST_F(PickerView, OnlyRowsInViewReadThePreviewCacheEachOnce) {
    QStringList links;
    for (int i = 0; i < 40; ++i) links << QStringLiteral("https://example.com/%1").arg(i);
    seed(links);
    auto reads = std::make_shared<QStringList>();
    HistoryPickerHost host = recorder.host();
    host.cachedPreview = [reads](const QString& link) -> std::optional<LinkPreview> {
        reads->append(link);
        if (link.endsWith(QLatin1String("/1"))) return std::nullopt;  // not cached: the row keeps "Preview"
        LinkPreview p;
        p.urlString = link;
        p.title = QStringLiteral("Page ") + link.section(u'/', -1);
        return p;
    };
    showWith(host);
    const int inView = view->list()->viewport()->height() / HistoryPickerRowDelegate::kRowHeight + 1;
    EXPECT_GE(reads->size(), inView - 1);
    EXPECT_LE(reads->size(), inView + 1);
    EXPECT_TRUE(reads->contains(QStringLiteral("https://example.com/0")));
    EXPECT_FALSE(model->previews().byClip().contains(*idOf(QStringLiteral("https://example.com/1"))));
    EXPECT_TRUE(model->previews().byClip().contains(*idOf(QStringLiteral("https://example.com/0"))));

    QScrollBar* bar = view->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(reads->contains(QStringLiteral("https://example.com/39")));
    EXPECT_FALSE(reads->contains(QStringLiteral("https://example.com/20")));
    const qsizetype afterScroll = reads->size();
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads->size(), afterScroll) << "a row already read, a miss included, is not read again";
}

// A preview service on the test clock: answers after a second, with nothing.
QCoro::Task<std::optional<LinkPreview>> previewAfterASecond(ManualClock* clock) {
    co_await clock->sleep(1.0);
    co_return std::nullopt;
}

TEST_F(PickerView, ThePreviewControlExplainsItselfAndSpinsWhileLoading) {
    seed({"https://example.com/page", "a note"});
    HistoryPickerHost host = recorder.host();
    host.fetchPreview = [this](QString) { return previewAfterASecond(&clock); };
    showWith(host);
    QWidget* viewport = view->list()->viewport();
    const auto* delegate = static_cast<HistoryPickerRowDelegate*>(view->list()->itemDelegate());
    const QRect row = view->list()->visualRect(view->rows().index(0));
    const QRect button = delegate->previewButtonRect(row, model->list().filtered()[0]);
    const auto busy = [&] {
        QList<QProgressBar*> shown;
        for (QProgressBar* bar : viewport->findChildren<QProgressBar*>())
            if (bar->isVisible()) shown.append(bar);
        return shown;
    };

    // The word "Preview" with its help text; no indicator yet.
    EXPECT_TRUE(PaintedText::of(*viewport).contains(QStringLiteral("Preview")));
    EXPECT_TRUE(busy().isEmpty());
    QHelpEvent help(QEvent::ToolTip, button.center(), viewport->mapToGlobal(button.center()));
    QApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Fetch the page title and icon for this link"));
    QToolTip::hideText();

    // Clicked: a busy indicator where the control was, and no word in its place.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, button.center());
    ASSERT_TRUE(model->previews().loading().contains(model->list().filtered()[0].id));
    QCoreApplication::processEvents();
    const QList<QProgressBar*> bars = busy();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->minimum(), 0);
    EXPECT_EQ(bars[0]->maximum(), 0) << "a busy indicator, not a measure";
    EXPECT_TRUE(row.contains(bars[0]->geometry())) << "on the loading row";
    EXPECT_EQ(bars[0]->geometry().left(), button.left());
    const QString painted = PaintedText::of(*viewport).join(u' ');
    EXPECT_FALSE(painted.contains(QStringLiteral("Loading"))) << painted.toStdString();
    EXPECT_FALSE(painted.contains(QStringLiteral("Preview"))) << painted.toStdString();

    // The fetch ends without a preview: the control comes back, the indicator goes.
    clock.advance(1.0);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->previews().loading().isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(busy().isEmpty());
    EXPECT_TRUE(PaintedText::of(*viewport).contains(QStringLiteral("Preview")));
}

TEST_F(PickerView, Screenshots) {
    seed({"Fix:The meeting moved to Thursday at 10.", "https://example.com/article", "[image]",
          "Pinned note with a shortcut*n", "let value = compute(42)\nreturn value", "A plain line of text"});
    // The link shows a cached preview: its page title and its icon, a file beside the cache's
    // own, named for this run and removed after.
    const QString iconName = QStringLiteral("picker-shot-%1.png").arg(QCoreApplication::applicationPid());
    QDir().mkpath(previews.folder());
    const QString iconPath = QDir(previews.folder()).filePath(iconName);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(230, 120, 30));
    ASSERT_TRUE(icon.save(iconPath));
    HistoryPickerHost host = recorder.host();
    host.favicon = [this](const LinkPreview& preview) { return previews.favicon(preview); };
    host.cachedPreview = [iconName](const QString& link) -> std::optional<LinkPreview> {
        if (link != QLatin1String("https://example.com/article")) return std::nullopt;
        LinkPreview p;
        p.urlString = link;
        p.title = QStringLiteral("How the meeting notes were kept");
        p.faviconFilename = iconName;
        return p;
    };
    showWith(host);
    shot(QStringLiteral("picker-mixed"));
    EXPECT_EQ(model->previews().byClip().size(), 1);
    QFile::remove(iconPath);
    model->setTypeFilter(QStringLiteral("Link"));
    shot(QStringLiteral("picker-type-chip"));
    model->setTypeFilter(HistoryPickerModel::kGroups);
    if (!model->groups().rows().isEmpty()) model->expandGroup(model->groups().rows()[0].group.key);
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
    EXPECT_TRUE(model->shortcuts().awaiting());
}

}  // namespace
