#include "History/HistoryManagerTestSupport.h"

#include <gmock/gmock.h>

namespace {

using Manager = ManagerTest;

TEST_F(Manager, FirstAppearanceSelectsTheFirstListedClipWithItsLabelAndKey) {
    seed({"plain words", "second clip"});
    store->setLabel(QStringLiteral("Greeting"), idOf("second clip"));
    store->setShortcut(QStringLiteral("g"), idOf("second clip"));  // pins it: now listed first
    open();
    EXPECT_EQ(texts(model->filtered()), (QStringList{"second clip", "plain words"}));
    EXPECT_EQ(selectedText(), "second clip");
    EXPECT_EQ(model->editingLabel(), "Greeting");
    EXPECT_EQ(model->editingShortcut(), "g");

    // Appearing again keeps a selection the user made.
    model->select(idOf("plain words"));
    model->appear();
    EXPECT_EQ(selectedText(), "plain words");
    EXPECT_EQ(model->editingLabel(), "");
}

TEST_F(Manager, EmptyHistoryAndSearchesWithoutHits) {
    auto& m = open();
    EXPECT_TRUE(m.filtered().isEmpty());
    EXPECT_FALSE(m.selection());
    EXPECT_EQ(m.emptyListText(), "No clipboard history yet");
    EXPECT_EQ(m.countText(), "0 items");

    seed({"only one"});
    EXPECT_EQ(m.countText(), "1 item");
    m.select(idOf("only one"));
    m.setSearch(QStringLiteral("zebra"));
    EXPECT_TRUE(m.filtered().isEmpty());
    EXPECT_EQ(m.emptyListText(), "No matches");
    EXPECT_EQ(m.countText(), "1 item");  // the whole history, not the list
    EXPECT_EQ(selectedText(), "only one") << "a search that hides the selected clip keeps it in the pane";

    QStringList many;
    for (int i = 0; i < 36; ++i) many << QStringLiteral("clip number %1").arg(i);
    seed(many);
    EXPECT_EQ(m.countText(), "37 items");
    m.setSearch(QStringLiteral("NUMBER 3"));
    EXPECT_EQ(m.filtered().size(), 7);  // 3 and 30..35, case ignored
}

TEST_F(Manager, ChoosingAKindKeepsOrMovesTheSelection) {
    auto& m = open({"https://example.com/a", "words one", "https://example.com/b", "words two"});
    EXPECT_EQ(m.availableTypes(), (QStringList{"Text", "Link"}));
    m.select(idOf("words one"));
    m.setTypeFilter(QStringLiteral("Link"));
    EXPECT_EQ(texts(m.filtered()), (QStringList{"https://example.com/a", "https://example.com/b"}));
    EXPECT_EQ(selectedText(), "https://example.com/a") << "another kind's clip gives way to the first listed";

    m.select(idOf("https://example.com/b"));
    m.setTypeFilter(std::nullopt);
    m.setTypeFilter(QStringLiteral("Link"));
    EXPECT_EQ(selectedText(), "https://example.com/b") << "a clip of the chosen kind stays selected";

    // A kind that is not in the history filters nothing.
    m.setTypeFilter(QStringLiteral("JSON"));
    EXPECT_EQ(m.filtered().size(), 4);
}

TEST_F(Manager, DeletingMovesTheSelectionToTheTopOfTheList) {
    auto& m = open({"one", "two", "three", "https://example.com/x"});
    // A middle clip: the first listed one is selected, not the neighbour.
    m.select(idOf("two"));
    m.remove(*m.selectedItem());
    EXPECT_FALSE(clip("two"));
    EXPECT_EQ(selectedText(), "one");

    // The last clip of the chosen kind: the filter goes with its kind, nothing is selected.
    m.setTypeFilter(QStringLiteral("Link"));
    EXPECT_EQ(selectedText(), "https://example.com/x");
    m.remove(*m.selectedItem());
    EXPECT_FALSE(m.typeFilter());
    EXPECT_EQ(texts(m.filtered()), (QStringList{"one", "three"}));
    EXPECT_FALSE(m.selection());

    // The only listed clip: nothing left to select, though the history is not empty.
    m.setSearch(QStringLiteral("three"));
    m.select(idOf("three"));
    m.remove(*m.selectedItem());
    EXPECT_FALSE(m.selection());
    EXPECT_EQ(m.countText(), "1 item");

    // A clip already gone elsewhere: nothing removed, the selection still moves on.
    m.setSearch(QString());
    const ClipItem ghost = *clip("one");
    store->remove(ghost.id);
    seed({"fresh"});
    m.remove(ghost);
    EXPECT_EQ(selectedText(), "fresh");
}

TEST_F(Manager, LabelsAreSavedOnReturnSelectionChangeAndClose) {
    auto& m = open({"alpha", "beta"});
    ASSERT_EQ(selectedText(), "alpha");
    m.setEditingLabel(QStringLiteral("  First one "));
    EXPECT_FALSE(clip("alpha")->label) << "typing alone saves nothing";
    m.commitLabel(m.selection());  // Return
    EXPECT_EQ(clip("alpha")->label, "First one");

    m.select(idOf("beta"));
    m.setEditingLabel(QStringLiteral("Second"));
    m.select(idOf("alpha"));
    EXPECT_EQ(clip("beta")->label, "Second");
    EXPECT_EQ(m.editingLabel(), "First one") << "the field loads the newly selected clip's label";

    m.setEditingLabel(QStringLiteral("   "));
    m.disappear();  // the window closes
    EXPECT_FALSE(clip("alpha")->label) << "an all-space label removes it";
}

TEST_F(Manager, TheKeyFieldHoldsOneLetterOrDigit) {
    auto& m = open({"first", "second*a"});
    m.select(idOf("first"));
    QStringList fieldTexts;
    QObject::connect(&m, &HistoryManagerModel::shortcutFieldChanged, [&](const QString& t) { fieldTexts << t; });

    struct Step {
        const char* typed;
        const char* field;
    };
    // Each is the whole field after a keystroke, as the text field reports it.
    for (const Step& step : {Step{"A", "a"}, Step{"ab", "b"}, Step{"b!", "b"}}) {
        m.setEditingShortcut(QString::fromUtf8(step.typed));
        EXPECT_EQ(m.editingShortcut(), step.field) << step.typed;
        EXPECT_EQ(clip("first")->shortcut, QString::fromUtf8(step.field)) << step.typed;
    }
    EXPECT_EQ(fieldTexts, (QStringList{"a", "b", "b"}));
    EXPECT_TRUE(clip("first")->pinned);
    // "a" was taken from the other clip and went nowhere when "first" moved on to "b".
    EXPECT_FALSE(clip("second")->shortcut);
    EXPECT_TRUE(clip("second")->pinned);

    // Only a sign: the field empties and the key goes, the pin stays.
    m.setEditingShortcut(QStringLiteral("!"));
    EXPECT_EQ(m.editingShortcut(), "");
    EXPECT_FALSE(clip("first")->shortcut);
    EXPECT_TRUE(clip("first")->pinned);

    // Unpinning a clip with a key empties the field.
    m.setEditingShortcut(QStringLiteral("k"));
    m.togglePin(*clip("first"));
    EXPECT_FALSE(clip("first")->pinned);
    EXPECT_FALSE(clip("first")->shortcut);
    EXPECT_EQ(m.editingShortcut(), "");
    EXPECT_EQ(fieldTexts.last(), "");
}

TEST_F(Manager, CopyGoesThroughTheCoordinatorsFunction) {
    auto& m = open({"copy me"});
    m.copy(*m.selectedItem());
    EXPECT_EQ(copies, QStringList{"copy me"});
}

TEST_F(Manager, PaneTextsFollowTheLocale) {
    auto& m = open();
    const QString longText = QString(25000, QLatin1Char('x'));
    const auto cut = m.textPreview(longText);
    EXPECT_EQ(cut.shown.size(), 20000);
    EXPECT_EQ(cut.note, "Showing the first 20,000 of 25,000 characters — use Copy for the full clip.");
    const auto whole = m.textPreview(QString(20000, QLatin1Char('y')));
    EXPECT_EQ(whole.shown.size(), 20000);
    EXPECT_FALSE(whole.note);
    // Characters are what the user sees: a flag is one.
    const QString flags = QString(20001, QLatin1Char('a')).replace(0, 1, QStringLiteral("🇫🇷"));
    EXPECT_TRUE(m.textPreview(flags).note);
    EXPECT_EQ(m.textPreview(flags).shown.left(4), QStringLiteral("🇫🇷"));

    seed({"[image]", QString(1532, QLatin1Char('z'))});
    EXPECT_EQ(HistoryManagerModel::sizeText(store->items()[0]), "1024×768");
    EXPECT_EQ(HistoryManagerModel::sizeText(store->items()[1]), "1532 chars");

    // Shown in local time: an abbreviated date and a short time. Newer locale data (Debian 13's)
    // puts a narrow no-break space before "PM", older data a plain space.
    const QDateTime at(QDate(2026, 3, 14), QTime(15, 9));
    EXPECT_THAT(m.copiedText(at), testing::AnyOf(testing::Eq(QStringLiteral("Mar 14, 2026, 3:09 PM")),
                                                 testing::Eq(QStringLiteral("Mar 14, 2026, 3:09\u202FPM"))));

    // Another locale writes its own numbers, month names and clock.
    auto& german = open({}, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.textPreview(longText).note,
              QStringLiteral("Showing the first 20.000 of 25.000 characters — use Copy for the full clip."));
    const QString date = german.copiedText(at);
    EXPECT_TRUE(date.contains(QStringLiteral("März")) && date.contains(QStringLiteral("2026")) &&
                date.endsWith(QStringLiteral(", 15:09")))
        << date.toStdString();
    EXPECT_FALSE(date.contains(QStringLiteral("PM")));
    EXPECT_FALSE(date.contains(QStringLiteral("Samstag"))) << "no weekday";
}

TEST_F(Manager, LinkPreviewsComeFromTheCacheOrOnRequest) {
    LinkPreview card;
    card.urlString = QStringLiteral("https://example.com/cached");
    card.title = QStringLiteral("Cached page");
    cachedCards.insert(card.urlString, card);
    LinkPreview found;
    found.urlString = QStringLiteral("https://example.com/found");
    found.siteName = QStringLiteral("Found site");
    fetchableCards.insert(found.urlString, found);
    auto& m = open({"https://example.com/cached", "https://example.com/found", "https://example.com/missing",
                    "https://example.com/a second", "plain"});

    // Cached: at once, and no fetch.
    EXPECT_EQ(selectedText(), "https://example.com/cached");
    EXPECT_EQ(m.preview(), card);
    EXPECT_TRUE(fetches.isEmpty());

    // Not cached: nothing until asked; then loading, then the card.
    m.select(idOf("https://example.com/found"));
    EXPECT_FALSE(m.preview());
    EXPECT_FALSE(m.previewLoading());
    m.fetchPreview(*HistoryManagerModel::linkText(*m.selectedItem()));
    EXPECT_TRUE(m.previewLoading());
    clock.advance(1.0);
    testing_support::drainEvents();
    EXPECT_EQ(m.preview(), found);
    EXPECT_FALSE(m.previewLoading());
    EXPECT_FALSE(m.previewFailed());

    // Nothing found: failed, and a retry starts over.
    m.select(idOf("https://example.com/missing"));
    m.fetchPreview(QStringLiteral("https://example.com/missing"));
    clock.advance(1.0);
    testing_support::drainEvents();
    EXPECT_FALSE(m.preview());
    EXPECT_TRUE(m.previewFailed());
    m.fetchPreview(QStringLiteral("https://example.com/missing"));
    EXPECT_TRUE(m.previewLoading());
    EXPECT_FALSE(m.previewFailed());

    // A result landing after the user moved on changes nothing.
    m.select(idOf("plain"));
    fetchableCards.insert(QStringLiteral("https://example.com/missing"), found);
    clock.advance(1.0);
    testing_support::drainEvents();
    EXPECT_FALSE(m.preview());
    EXPECT_FALSE(m.previewLoading());
    EXPECT_FALSE(m.previewFailed());

    // A link followed by a word is not a link.
    EXPECT_FALSE(HistoryManagerModel::linkText(*clip("https://example.com/a second")));
    EXPECT_EQ(fetches.size(), 3);
}

TEST_F(Manager, AKindLeavingTheHistoryClearsItsFilter) {
    auto& m = open({"https://example.com/x", "words"});
    m.setTypeFilter(QStringLiteral("Link"));
    ASSERT_EQ(selectedText(), "https://example.com/x");
    store->remove(idOf("https://example.com/x"));  // removed elsewhere (the picker)
    EXPECT_FALSE(m.typeFilter());
    EXPECT_EQ(m.filtered().size(), 1);
    EXPECT_EQ(selectedText(), "words") << "the filter's change moves a vanished selection to the list's top";
}

}  // namespace
