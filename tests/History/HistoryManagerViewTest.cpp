#include "History/HistoryManagerDetailView.h"
#include "History/HistoryManagerTestSupport.h"
#include "History/HistoryManagerView.h"
#include "History/HistoryManagerWindowController.h"
#include "History/HistoryTypeFilterBarView.h"
#include "Widgets/WidgetStyle.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenshotPath.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

namespace {

class ManagerWindow : public ManagerTest {
public:
    std::unique_ptr<HistoryManagerWindowController> controller;

    void SetUp() override {
        ManagerTest::SetUp();
        WidgetStyle::ensureApplicationFont();
    }
    void TearDown() override { controller.reset(); }
    FakeWorkspace desktop;  // the source programs' icons

    HistoryManagerWindowController& show(const QStringList& history = {}) {
        seed(history);
        if (!controller) {
            controller = std::make_unique<HistoryManagerWindowController>(
                *store, desktop, &ManagerTest::tag, links(), QLocale(QLocale::English, QLocale::UnitedStates), clock);
            QObject::connect(controller.get(), &HistoryManagerWindowController::copyRequested,
                             [this](const ClipItem& clip) { copies << text(clip); });
        }
        controller->show();
        QCoreApplication::processEvents();
        return *controller;
    }
    HistoryManagerView& view() const { return *controller->view(); }
    HistoryManagerDetailView& pane() const { return *controller->view()->detail(); }
    HistoryManagerModel& state() const { return *controller->model(); }
    QString selected() const {
        const auto s = state().selectedItem();
        return s ? text(*s) : QStringLiteral("none");
    }
    // Clicks a listed clip as the user would.
    void clickRow(const QString& plain) {
        const int row = view().rowOf(idOf(plain));
        ASSERT_GE(row, 0) << plain.toStdString();
        QListWidget* list = view().list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        QCoreApplication::processEvents();
    }
    void typeInto(QLineEdit* field, const QString& keys) {
        field->setFocus();
        QTest::keyClicks(field, keys);
        QCoreApplication::processEvents();
    }
    void shot(const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(controller->window()->grab().save(testing_support::screenshotPath(QStringLiteral("manager"), name)));
    }
};

TEST_F(ManagerWindow, FirstShowThenCloseAndShowAgainKeepsTheWindowAndItsState) {
    seed({"alpha text", "beta text", "gamma text"});
    store->setLabel(QStringLiteral("Alpha"), idOf("alpha text"));
    store->setShortcut(QStringLiteral("q"), idOf("alpha text"));
    show();
    QWidget* window = controller->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Clipboard History");
    EXPECT_EQ(window->size(), QSize(820, 560));
    EXPECT_LE((window->frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center())
                  .manhattanLength(),
              2);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(view().minimumSize(), QSize(780, 520));
    EXPECT_EQ(view().list()->currentRow(), 0);
    EXPECT_EQ(selected(), "alpha text");
    EXPECT_EQ(pane().labelField()->text(), "Alpha");
    EXPECT_EQ(pane().keyField()->text(), "q");

    typeInto(view().searchField(), QStringLiteral("text"));
    clickRow("gamma text");
    typeInto(pane().labelField(), QStringLiteral("Unsaved"));
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(clip("gamma text")->label, "Unsaved") << "closing saves the label being typed";

    show();
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->isVisible());
    // Keeping a place the user dragged it to is checked on the test display, where a window
    // manager moves windows.
    EXPECT_EQ(view().searchField()->text(), "text");
    EXPECT_EQ(selected(), "gamma text");
    EXPECT_EQ(view().list()->currentRow(), view().rowOf(idOf("gamma text")));
    EXPECT_EQ(pane().labelField()->text(), "Unsaved");
}

TEST_F(ManagerWindow, EmptyHistory) {
    show();
    EXPECT_EQ(view().emptyListLabel()->text(), "No clipboard history yet");
    EXPECT_TRUE(view().emptyListLabel()->isVisibleTo(controller->window()));
    EXPECT_EQ(view().countLabel()->text(), "0 items");
    EXPECT_FALSE(view().filterBar()->isVisibleTo(controller->window()));
    EXPECT_TRUE(pane().showsEmptyState());
    EXPECT_EQ(pane().emptyText()->text(), "Select an entry to preview");
    shot(QStringLiteral("empty"));
}

TEST_F(ManagerWindow, FilterBarAndSearchWithoutHits) {
    show({"only words here", "more words"});
    EXPECT_FALSE(view().filterBar()->isVisibleTo(controller->window())) << "one kind: no bar";
    seed({"https://example.com/page"});
    QCoreApplication::processEvents();
    ASSERT_TRUE(view().filterBar()->isVisibleTo(controller->window()));
    EXPECT_EQ(view().filterBar()->types(), (QStringList{"Text", "Link"}));

    // Choosing Link moves the selection off a Text clip.
    clickRow("more words");
    view().filterBar()->chip(QStringLiteral("Link"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view().list()->count(), 1);
    EXPECT_EQ(selected(), "https://example.com/page");

    view().filterBar()->chip(QStringLiteral("__all__"))->click();
    typeInto(view().searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(view().emptyListLabel()->text(), "No matches");
    EXPECT_TRUE(view().emptyListLabel()->isVisibleTo(controller->window()));
    EXPECT_EQ(view().countLabel()->text(), "3 items");
    EXPECT_EQ(selected(), "https://example.com/page") << "the pane keeps the clip the search hides";
    shot(QStringLiteral("no-matches"));
}

TEST_F(ManagerWindow, TextClipWithLabelAndKeyThenEditing) {
    show({"Notes: Meeting notes for Thursday:\n- agree on the launch date\n- send the draft to Maria\n- book the room",
          "second clip", "third clip*k"});
    clickRow("Meeting notes for Thursday:\n- agree on the launch date\n- send the draft to Maria\n- book the room");
    typeInto(pane().labelField(), QStringLiteral("Thursday meeting\r"));
    QTest::keyClick(pane().labelField(), Qt::Key_Return);
    const QString notes = QStringLiteral(
        "Meeting notes for Thursday:\n- agree on the launch date\n- send the draft to Maria\n- book the room");
    EXPECT_EQ(clip(notes)->label, "Thursday meeting");

    // The key field: a capital becomes lower case, pins the clip and takes the key from the other.
    typeInto(pane().keyField(), QStringLiteral("K"));
    EXPECT_EQ(pane().keyField()->text(), "k");
    EXPECT_EQ(clip(notes)->shortcut, "k");
    EXPECT_TRUE(clip(notes)->pinned);
    EXPECT_FALSE(clip("third clip")->shortcut);
    EXPECT_EQ(pane().pinButton()->text(), "Unpin");
    typeInto(pane().keyField(), QStringLiteral("!"));
    EXPECT_EQ(pane().keyField()->text(), "k");
    EXPECT_EQ(pane().keyHint()->text(), "Paste this clip from the picker with Tab then this key. Assigning pins the clip.");

    EXPECT_EQ(pane().kindCapsule()->text(), "Text");
    EXPECT_EQ(pane().textView()->toPlainText(), notes);
    EXPECT_FALSE(pane().truncationNote()->isVisibleTo(&pane()));
    const auto meta = pane().metadata();
    ASSERT_EQ(meta.size(), 3);
    EXPECT_EQ(meta[0], qMakePair(QStringLiteral("From"), QStringLiteral("Notes")));
    EXPECT_EQ(meta[1].first, "Copied");
    EXPECT_EQ(meta[1].second, state().copiedText(clip(notes)->lastCopied));
    EXPECT_EQ(meta[2], qMakePair(QStringLiteral("Size"), QString::number(notes.size()) + QStringLiteral(" chars")));
    shot(QStringLiteral("text-with-label-and-key"));

    // Copy hands the clip to the coordinator and the window stays; unpinning empties the key field.
    pane().copyButton()->click();
    EXPECT_EQ(copies, QStringList{notes});
    EXPECT_TRUE(controller->window()->isVisible());
    pane().pinButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane().keyField()->text(), "");
    EXPECT_FALSE(clip(notes)->pinned);
    EXPECT_EQ(pane().pinButton()->text(), "Pin");

    // Delete: at once, and the top of the list is selected.
    clickRow("second clip");
    pane().deleteButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(clip("second clip"));
    EXPECT_EQ(view().list()->currentRow(), 0);
    EXPECT_EQ(selected(), text(state().filtered().first()));
}

TEST_F(ManagerWindow, LongTextsImagesAndUnreadableImages) {
    show({QString(25000, QLatin1Char('w')), QString(20000, QLatin1Char('e')), "[image]"});
    clickRow(QString(25000, QLatin1Char('w')));
    EXPECT_EQ(pane().textView()->toPlainText().size(), 20000);
    EXPECT_TRUE(pane().truncationNote()->isVisibleTo(&pane()));
    EXPECT_EQ(pane().truncationNote()->text(),
              "Showing the first 20,000 of 25,000 characters — use Copy for the full clip.");
    clickRow(QString(20000, QLatin1Char('e')));
    EXPECT_EQ(pane().textView()->toPlainText().size(), 20000);
    EXPECT_FALSE(pane().truncationNote()->isVisibleTo(&pane()));

    clickRow("[image]");
    ASSERT_TRUE(pane().shownImage());
    EXPECT_EQ(pane().shownImage()->size(), QSize(1024, 768)) << "the full file, not a thumbnail";
    EXPECT_EQ(pane().kindCapsule()->text(), "Image");
    const auto meta = pane().metadata();
    ASSERT_EQ(meta.size(), 2) << "no From without a source app";
    EXPECT_EQ(meta[0].first, "Copied");
    EXPECT_EQ(meta[1], qMakePair(QStringLiteral("Size"), QStringLiteral("1024×768")));
    shot(QStringLiteral("image"));

    // The file is gone: the pane says so, the row falls back to an icon.
    QFile::remove(*store->imageURL(*clip("[image]")));
    clickRow(QString(20000, QLatin1Char('e')));
    clock.setNow(clock.now().addSecs(3600));
    seed({"[image]"});
    QFile::remove(*store->imageURL(store->items().first()));
    view().list()->setCurrentRow(0);
    QCoreApplication::processEvents();
    ASSERT_EQ(selected(), "[image]");
    EXPECT_FALSE(pane().shownImage());
    EXPECT_TRUE(pane().imageUnavailable()->isVisibleTo(&pane()));
    EXPECT_EQ(pane().imageUnavailable()->text(), "Image preview unavailable");
}

TEST_F(ManagerWindow, LinkSectionStates) {
    LinkPreview cached;
    cached.urlString = QStringLiteral("https://news.example.org/story");
    cached.title = QStringLiteral("Rivers return to the city: how a town dug up its culverts");
    cached.description = QStringLiteral("Ten years after the first stream was opened, the town counts fewer floods "
                                        "and more herons.");
    cachedCards.insert(cached.urlString, cached);
    LinkPreview siteOnly;
    siteOnly.urlString = QStringLiteral("https://shop.example.com/item");
    siteOnly.siteName = QStringLiteral("Example Shop");
    fetchableCards.insert(siteOnly.urlString, siteOnly);
    show({"https://news.example.org/story", "https://shop.example.com/item", "https://bare.example.net/",
          "https://example.com/a word", "https://gone.example.com/x"});
    LinkPreview bare;
    bare.urlString = QStringLiteral("https://bare.example.net/");
    fetchableCards.insert(bare.urlString, bare);

    // Cached: the card at once.
    clickRow("https://news.example.org/story");
    ASSERT_TRUE(pane().linkSection()->isVisibleTo(&pane()));
    EXPECT_TRUE(pane().linkCard()->isVisibleTo(&pane()));
    EXPECT_EQ(pane().cardTitle()->text(), *cached.title);
    EXPECT_EQ(pane().cardHost()->text(), "news.example.org");
    EXPECT_EQ(pane().cardDescription()->text(), *cached.description);
    EXPECT_TRUE(pane().cardShowsFallbackIcon()) << "no icon file: the safari symbol";
    EXPECT_TRUE(fetches.isEmpty());
    shot(QStringLiteral("link-card"));

    // Not cached: the button, then loading, then the card titled by the site name.
    clickRow("https://shop.example.com/item");
    EXPECT_TRUE(pane().fetchButton()->isVisibleTo(&pane()));
    EXPECT_EQ(pane().fetchButton()->text(), "Fetch link preview");
    pane().fetchButton()->click();
    EXPECT_TRUE(pane().loadingText()->isVisibleTo(&pane()));
    EXPECT_EQ(pane().loadingText()->text(), "Loading preview…");
    shot(QStringLiteral("link-loading"));
    clock.advance(1.0);
    testing_support::drainEvents();
    EXPECT_TRUE(pane().linkCard()->isVisibleTo(&pane()));
    EXPECT_EQ(pane().cardTitle()->text(), "Example Shop");

    // Neither title nor site name: the address.
    clickRow("https://bare.example.net/");
    pane().fetchButton()->click();
    clock.advance(1.0);
    testing_support::drainEvents();
    EXPECT_EQ(pane().cardTitle()->text(), "https://bare.example.net/");
    EXPECT_FALSE(pane().cardDescription()->isVisibleTo(&pane()));

    // Nothing found: retry.
    clickRow("https://gone.example.com/x");
    pane().fetchButton()->click();
    clock.advance(1.0);
    testing_support::drainEvents();
    EXPECT_EQ(pane().fetchButton()->text(), "Preview unavailable — retry");
    shot(QStringLiteral("link-retry"));

    // A late result for a clip left behind does not reach the next clip's pane.
    pane().fetchButton()->click();
    fetchableCards.insert(QStringLiteral("https://gone.example.com/x"), siteOnly);
    clickRow("https://example.com/a word");
    EXPECT_FALSE(pane().linkSection()->isVisibleTo(&pane())) << "a link and a word is not a link";
    clock.advance(1.0);
    testing_support::drainEvents();
    EXPECT_FALSE(pane().linkSection()->isVisibleTo(&pane()));
    clickRow("https://gone.example.com/x");
    EXPECT_EQ(pane().fetchButton()->text(), "Fetch link preview");
}

}  // namespace
