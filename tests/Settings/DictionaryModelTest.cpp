// The dictation dictionary in the settings: word and rule rows with their checks and messages,
// what reaches the stored lists, the suggestions mined from the clipboard history, and the
// sections' buttons at the row limit.
#include "Settings/SettingsFixture.h"

#include "Platform/HunspellSpellChecker.h"
#include "Platform/SpellChecker.h"
#include "Settings/ReplacementSectionView.h"
#include "Settings/VocabularySectionView.h"
#include "Settings/SuggestionsSectionView.h"
#include "Settings/DictionaryModel.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using settings_test::SettingsFixture;
using Lexicon = DictationLexicon;
using Side = DictionaryModel::Side;

namespace {

class ListedWords final : public SpellChecker {
public:
    QSet<QString> known;
    QStringList asked;
    bool isKnownWord(const QString& word) override {
        asked << word;
        return known.contains(word.toLower());
    }
};

class DictionaryModelTest : public ::testing::Test, protected SettingsFixture {
protected:
    SettingsModel::Environment env() {
        SettingsModel::Environment e = environment();
        e.spelling = &spelling;
        e.historyStore = clips.get();
        return e;
    }
    QStringList storedWords() const { return defaults.stringArray(Lexicon::kWordsKey).value_or(QStringList{"<none>"}); }
    QStringList storedRules() const { return defaults.stringArray(Lexicon::kRulesKey).value_or(QStringList{"<none>"}); }
    void addWords(const QStringList& words) {
        for (const QString& w : words) {
            model().appendDictationWord();
            model().setWord(int(model().words().size()) - 1, w);
        }
    }
    void copy(const QString& text, const std::optional<QString>& app = std::nullopt) {
        clock.advance(1);
        clips->recordText(text, std::nullopt, std::nullopt, app, clock.now());
    }
    DictionaryModel& model() { return view.dictionary(); }

    ListedWords spelling;
    // Room for more than the 300 clips a scan reads.
    std::unique_ptr<ClipboardHistoryStore> clips = std::make_unique<ClipboardHistoryStore>(
        ClipboardHistoryStore::Options{.baseURL = dir.path() + "/big", .maxItems = 1000}, clock, defaults, searchCaches);
    SettingsModel view{{}, env()};
};

TEST_F(DictionaryModelTest, WordRowsAreCheckedBeforeTheyAreStored) {
    const QString longest = QString(119, u'a') + QStringLiteral("e\u0301");  // 120 characters, 121 code units
    addWords({longest});
    EXPECT_EQ(storedWords(), QStringList{longest});
    EXPECT_TRUE(model().wordProblems().isEmpty());

    model().setWord(0, longest + "b");
    EXPECT_EQ(model().wordProblems().value(0),
              "That’s too long for a dictionary entry — keep it under 120 characters");
    EXPECT_EQ(storedWords(), QStringList{longest}) << "a refused edit keeps the stored word";
    EXPECT_EQ(model().word(0), longest + "b") << "the row shows what was typed";

    model().setWord(0, "  Foo \t  Bar ");
    EXPECT_EQ(model().word(0), "Foo Bar");
    EXPECT_EQ(storedWords(), QStringList{"Foo Bar"});
    EXPECT_TRUE(model().wordProblems().isEmpty());

    addWords({"foo bar"});
    EXPECT_EQ(model().wordProblems().value(1), "That’s already in your dictionary");
    EXPECT_EQ(storedWords(), QStringList{"Foo Bar"});

    // An empty new row is neither refused nor stored, and going back to the tab drops it.
    model().appendDictationWord();
    EXPECT_TRUE(model().wordProblems().isEmpty()) << "adding a row clears the messages";
    model().setWord(2, "   ");
    EXPECT_FALSE(model().wordProblems().contains(2));
    EXPECT_EQ(storedWords(), QStringList{"Foo Bar"});
    model().syncDictationLexicon();
    EXPECT_EQ(model().words(), QStringList{"Foo Bar"});

    // Out-of-range rows do nothing.
    model().setWord(7, "x");
    model().removeDictationWord(-1);
    EXPECT_EQ(model().word(9), "");
    EXPECT_EQ(model().words(), QStringList{"Foo Bar"});
}

TEST_F(DictionaryModelTest, RemovingARowStoresWhatNoLongerRepeats) {
    addWords({"Kubernetes", "Dravenholt", "kubernetes"});
    EXPECT_EQ(model().wordProblems().value(2), "That’s already in your dictionary");
    EXPECT_EQ(storedWords(), (QStringList{"Kubernetes", "Dravenholt"}));
    model().removeDictationWord(0);
    EXPECT_TRUE(model().wordProblems().isEmpty());
    EXPECT_EQ(storedWords(), (QStringList{"Dravenholt", "kubernetes"}));
}

TEST_F(DictionaryModelTest, TheSizeWarningAndTheRowLimit) {
    QStringList words;
    for (int i = 0; i < 39; ++i) words << QStringLiteral("Word%1").arg(i);
    addWords(words);
    EXPECT_TRUE(model().sizeWarning().isEmpty());
    addWords({"Word39"});
    EXPECT_EQ(model().sizeWarning(),
              "40 words. Past about 40 the list starts competing with itself — recognition of any one term gets weaker. "
              "Prune the ones you no longer dictate. (Hard limit: 100.)");
    words.clear();
    for (int i = 40; i < 100; ++i) words << QStringLiteral("Word%1").arg(i);
    addWords(words);
    EXPECT_EQ(storedWords().size(), 100);
    EXPECT_FALSE(model().canAddWord());
    model().appendDictationWord();
    EXPECT_EQ(model().words().size(), 100) << "the hundred-and-first row is refused";
    EXPECT_TRUE(model().sizeWarning().startsWith("100 words."));

    // On screen: "Add Word" and every suggestion's "+" are disabled.
    copy("Met with Zorbulax and QX9 today");
    model().scanDictationSuggestions();
    ASSERT_FALSE(model().suggestions().isEmpty());
    VocabularySectionView vocabulary(model());
    SuggestionsSectionView suggestions(model());
    EXPECT_FALSE(vocabulary.addButton()->isEnabled());
    const auto adds = suggestions.rows()->findChildren<QToolButton*>();
    int plus = 0;
    for (const QToolButton* b : adds)
        if (b->toolTip().startsWith("Add “")) {
            ++plus;
            EXPECT_FALSE(b->isEnabled());
        }
    EXPECT_EQ(plus, model().suggestions().size());
}

TEST_F(DictionaryModelTest, RulesAreStoredOnlyWhenTheyChangeSomething) {
    model().appendDictationRule();
    model().setRuleSide(0, Side::heard, "iphone");
    EXPECT_TRUE(model().ruleProblems().isEmpty()) << "one side filled: no message";
    EXPECT_EQ(storedRules(), QStringList{"<none>"});
    model().setRuleSide(0, Side::written, "iPhone");
    EXPECT_EQ(storedRules(), QStringList{QStringLiteral("iphone\u001FiPhone")});

    model().appendDictationRule();
    model().setRuleSide(1, Side::heard, "iPhone");
    model().setRuleSide(1, Side::written, "iPhone");
    EXPECT_EQ(model().ruleProblems().value(1), "The heard and written forms match — this rule would change nothing");
    model().appendDictationRule();
    model().setRuleSide(2, Side::heard, "Cat");
    model().setRuleSide(2, Side::written, "Kat");
    EXPECT_EQ(storedRules(), (QStringList{QStringLiteral("iphone\u001FiPhone"), QStringLiteral("Cat\u001FKat")}))
        << "the unchanged rule is not stored when another row is";

    model().appendDictationRule();
    model().setRuleSide(3, Side::heard, "cat");
    model().setRuleSide(3, Side::written, "dog");
    EXPECT_EQ(model().ruleProblems().value(3), "That’s already in your dictionary");
    model().setRuleSide(0, Side::written, "IPHONE");
    EXPECT_EQ(model().ruleProblems().value(0), "That’s already in your dictionary") << "row 1 is heard as iPhone too";

    // A refused edit keeps the rule that was stored for the row.
    model().setRuleSide(2, Side::written, QString(121, u'k'));
    EXPECT_EQ(model().ruleProblems().value(2), "That’s too long for a dictionary entry — keep it under 120 characters");
    EXPECT_EQ(storedRules(), (QStringList{QStringLiteral("iphone\u001FiPhone"), QStringLiteral("Cat\u001FKat")}));
    // Without the row it repeated, row 0's edit stands; row 2 keeps its stored rule.
    model().removeDictationRule(1);
    EXPECT_EQ(storedRules(), (QStringList{QStringLiteral("iphone\u001FIPHONE"), QStringLiteral("Cat\u001FKat")}));
    EXPECT_TRUE(model().ruleProblems().isEmpty());

    model().syncDictationLexicon();
    ASSERT_EQ(model().rules().size(), 2);
    EXPECT_EQ(model().rules()[1], (Lexicon::Rule{"Cat", "Kat"}));
}

TEST_F(DictionaryModelTest, TheScanSkipsExcludedAppsAndReadsThe300NewestClips) {
    // The oldest ten clips fall outside the 300 read (the image is the 300th).
    for (int i = 0; i < 10; ++i) copy(QStringLiteral("ancient note about OLD%1").arg(i));
    for (int i = 0; i < 290; ++i) copy(QStringLiteral("plain text number %1 about things").arg(i));
    {
        // An image among the newest clips counts toward the 300 but gives no text.
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        image.save(&buffer, "PNG");
        clock.advance(1);
        ASSERT_TRUE(clips->recordImage(png, {4, 4}, std::nullopt, clock.now()));
    }
    for (int i = 0; i < 9; ++i) copy(QStringLiteral("ticket QX%1 is open").arg(i));
    copy("Sent by Dravenholt from the vault", QStringLiteral("org.keepassxc.KeePassXC"));
    excluded.add("org.keepassxc.KeePassXC");

    spelling.known = {"ancient", "plain", "ticket", "sent", "an"};
    model().scanDictationSuggestions();
    EXPECT_TRUE(model().didScanHistory());
    QStringList terms;
    for (const auto& s : model().suggestions()) terms << s.term;
    EXPECT_FALSE(terms.contains("Dravenholt")) << "clips from an excluded app are not read";
    EXPECT_FALSE(terms.contains("OLD0")) << "only the 300 newest clips are read";
    EXPECT_TRUE(terms.contains("QX0"));

    excluded.setOverride("org.keepassxc.KeePassXC", true);
    model().scanDictationSuggestions();
    terms.clear();
    for (const auto& s : model().suggestions()) terms << s.term;
    EXPECT_TRUE(terms.contains("Dravenholt")) << "a lifted exclusion lets its clips in";
    EXPECT_FALSE(terms.contains("OLD9"));
}

TEST_F(DictionaryModelTest, AtMost25SuggestionsAndAddingOrDismissingThem) {
    for (int i = 0; i < 30; ++i) copy(QStringLiteral("see ZX%1 now").arg(i, 2, 10, QLatin1Char('0')));
    copy("ZX00 again today");
    model().scanDictationSuggestions();
    ASSERT_EQ(model().suggestions().size(), 25);
    const Lexicon::Suggestion top = model().suggestions().first();
    EXPECT_EQ(top.term, "ZX00");
    EXPECT_EQ(top.occurrences, 2);

    addWords({"zx01"});
    model().addDictationSuggestion({"ZX01", 1, true});
    EXPECT_EQ(model().words(), QStringList{"zx01"}) << "a case-only repeat adds nothing";
    model().addDictationSuggestion(top);
    EXPECT_EQ(model().words(), (QStringList{"zx01", "ZX00"}));
    EXPECT_EQ(storedWords(), (QStringList{"zx01", "ZX00"}));
    EXPECT_EQ(model().suggestions().size(), 23);

    SuggestionsSectionView section(model());
    EXPECT_EQ(section.scanButton()->text(), "Scan Again");
    while (!model().suggestions().isEmpty()) model().dismissDictationSuggestion(model().suggestions().first());
    QStringList shown;
    for (const QLabel* l : section.findChildren<QLabel*>())
        if (l->isVisibleTo(&section)) shown << l->text();
    EXPECT_TRUE(shown.contains("Nothing new found in your recent clips."));

    model().scanDictationSuggestions();
    EXPECT_FALSE(model().suggestions().isEmpty()) << "a dismissed term is offered again by the next scan";
}

TEST_F(DictionaryModelTest, TheScanThroughTheRealSpellingLayer) {
    HunspellSpellChecker hunspell(QStringLiteral("en_US"));
    if (!hunspell.hasDictionary()) GTEST_SKIP() << "the en_US Hunspell dictionary is not installed";
    SettingsModel::Environment e = environment();
    e.spelling = &hunspell;
    e.historyStore = clips.get();
    SettingsModel real({}, e);
    copy("We asked Dravenholt and the Garden team about it");
    real.dictionary().scanDictationSuggestions();
    QStringList terms;
    for (const auto& s : real.dictionary().suggestions()) terms << s.term;
    EXPECT_TRUE(terms.contains("Dravenholt"));
    EXPECT_FALSE(terms.contains("Garden")) << "an ordinary word in mid-sentence is known";
}

}  // namespace

// Both list sections on screen, through their fields and buttons: "Add" makes a row, typing in it
// reaches the stored list, a refused row shows its problem under it, and a row's remove button
// takes that row away.
TEST_F(DictionaryModelTest, TheListSectionsEditTheStoredListsThroughTheirRows) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<DictionaryListSectionView>(DictionaryModel&)> make;
        QStringList fields;      // the line edits of a row, by object name ("" for the only one)
        QStringList first;       // typed into the first row's fields
        QStringList second;      // typed into the second row's: refused
        std::function<QStringList()> stored;
        QStringList storedFirst;
        QString refused;         // the second row as it would be stored
        QString problem;
    };
    const QList<Case> cases = {
        {"words", [](DictionaryModel& m) { return std::make_unique<VocabularySectionView>(m); }, {""}, {"Dravenholt"},
         {"dravenholt"}, [this] { return storedWords(); }, {"Dravenholt"}, "dravenholt", "That’s already in your dictionary"},
        {"rules", [](DictionaryModel& m) { return std::make_unique<ReplacementSectionView>(m); }, {"heard", "written"},
         {"iphone", "iPhone"}, {"Cat", "Cat"}, [this] { return storedRules(); }, {QStringLiteral("iphone\u001FiPhone")},
         QStringLiteral("Cat\u001FCat"), "The heard and written forms match — this rule would change nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DictionaryListSectionView> section = c.make(model());
        // Rows taken away leave the layout at once and are deleted on the next turn of the loop.
        const auto rowsNow = [&] { return section->rows()->layout()->count(); };
        const auto typeInto = [&](int row, const QStringList& texts) {
            QWidget* widget = section->rows()->layout()->itemAt(row)->widget();
            for (qsizetype i = 0; i < texts.size(); ++i) {
                auto* field = widget->findChild<QLineEdit*>(c.fields[i].isEmpty() ? QString() : c.fields[i]);
                ASSERT_NE(field, nullptr);
                QTest::keyClicks(field, texts[i]);
            }
        };
        EXPECT_EQ(rowsNow(), 0);

        section->addButton()->click();
        ASSERT_EQ(rowsNow(), 1);
        typeInto(0, c.first);
        EXPECT_EQ(c.stored(), c.storedFirst);

        section->addButton()->click();
        ASSERT_EQ(rowsNow(), 2);
        typeInto(1, c.second);
        const auto* problem = section->rows()->layout()->itemAt(1)->widget()->findChild<QLabel*>(QStringLiteral("problem"));
        EXPECT_EQ(problem->text(), c.problem);
        EXPECT_FALSE(problem->isHidden());
        // Typed a key at a time, the row's last accepted text stays stored; the refused one is not.
        EXPECT_EQ(c.stored().value(0), c.storedFirst.first());
        EXPECT_FALSE(c.stored().contains(c.refused)) << "the refused row is not stored";

        auto* remove = section->rows()->layout()->itemAt(0)->widget()->findChild<QToolButton*>();
        ASSERT_NE(remove, nullptr);
        remove->click();
        EXPECT_EQ(rowsNow(), 1);
        remove = section->rows()->layout()->itemAt(0)->widget()->findChild<QToolButton*>();
        remove->click();
        EXPECT_EQ(rowsNow(), 0);
        EXPECT_FALSE(c.stored().contains(c.storedFirst.first())) << "the removed row is no longer stored";
    }
}
