#include "Clipboard/ClipboardHistoryStore.h"
#include "Dictation/DictationLexicon.h"
#include "Dictation/DictationVocabulary.h"
#include "Platform/HunspellSpellChecker.h"
#include "Platform/UserDefaults.h"
#include "support/ManualClock.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Suggestion = DictationLexicon::Suggestion;
using Rule = DictationLexicon::Rule;

namespace {

struct Case {
    const char* name;
    QStringList clips;
    QList<Suggestion> expected;
    QStringList words = {};
    QList<Rule> rules = {};
    int limit = 25;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"a name the spell checker does not know", {"Deploy the Kelvara cluster."}, {{"Kelvara", 1, false}}},
        {"only at a sentence start", {"Done. Quarzel agreed."}, {}},
        {"once inside a sentence is enough", {"Call Zorblat. Zorblat agreed."}, {{"Zorblat", 2, false}}},
        {"ticket ids of either capitalisation count together", {"see TKT-1234 and Tkt-1234"}, {{"TKT-1234", 2, true}}},
        {"an all lower-case id is never a candidate", {"see TKT-1234 and tkt-1234"}, {{"TKT-1234", 1, true}}},
        {"boundary punctuation goes", {"ask (NovaDesk), please"}, {{"NovaDesk", 1, true}}},
        {"addresses, paths, hosts, times and tags", {"write Jo@Work or A/B or Some.Host at Ten:Thirty with Foo#Bar"}, {}},
        {"acronyms and numbers", {"ABC IMPORTANT A1 a1"}, {{"A1", 1, true}, {"ABC", 1, true}}},
        {"what the dictionary has is left out",
         {"Kelvara NovaDesk ChatBot Jarvix"},
         {{"ChatBot", 1, true}},
         {"kelvara"},
         {{"nova desk", "novadesk"}, {"jarvix", "Jarvis"}}},
        {"ties: distinctive first, then by name",
         {"Zorvik Qelmar XQ", "Zorvik Qelmar XQ", "Zorvik Qelmar XQ"},
         {{"XQ", 3, true}, {"Qelmar", 3, false}, {"Zorvik", 3, false}}},
        {"accented names between other white space",
         {"Call Z\u00f8rbla,\u00a0then Z\u00f8rbla\r\nagain \u0301Z\u00f8rbla.", "Kj\u00e6rvik"},
         {{"Z\u00f8rbla", 3, false}, {"Kj\u00e6rvik", 1, false}}},
        {"a limit of 0", {"Kelvara"}, {}, {}, {}, 0},
        {"a negative limit", {"Kelvara"}, {}, {}, {}, -3},
        {"the limit cuts the list", {"ABC XYZ QRS"}, {{"ABC", 1, true}, {"QRS", 1, true}}, {}, {}, 2},
    };
    return all;
}

// What a spell checker of US English knows, among the words these cases ask about.
bool scriptedKnown(const QString& word) {
    static const QStringList known{"Deploy", "Done", "Call", "Kelvara-never"};
    return known.contains(word);
}

}  // namespace

TEST(VocabularySuggestions, Table) {
    for (const Case& c : cases()) {
        QStringList asked;
        const auto got = DictationLexicon::suggestions(c.clips, c.words, c.rules, c.limit, [&](const QString& w) {
            asked.append(w);
            return scriptedKnown(w);
        });
        EXPECT_EQ(got, c.expected) << c.name;
        // The spell checker is asked once per term, and never about distinctive ones.
        QStringList unique = asked;
        unique.removeDuplicates();
        EXPECT_EQ(unique.size(), asked.size()) << c.name;
        for (const Suggestion& s : got)
            if (s.isDistinctive) EXPECT_FALSE(asked.contains(s.term)) << c.name;
    }
}

TEST(VocabularySuggestions, HunspellGivesTheSameLists) {
    HunspellSpellChecker hunspell(QStringLiteral("en-US"));
    ASSERT_TRUE(hunspell.hasDictionary()) << "hunspell-en-us is needed";
    EXPECT_EQ(hunspell.dictionaryName(), "en_US");
    EXPECT_TRUE(hunspell.isKnownWord("Deploy"));
    EXPECT_FALSE(hunspell.isKnownWord("Kelvara"));
    for (const Case& c : cases()) {
        const auto got = DictationLexicon::suggestions(c.clips, c.words, c.rules, c.limit,
                                                       [&](const QString& w) { return hunspell.isKnownWord(w); });
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(VocabularySuggestions, WithoutAnyDictionaryEveryWordIsKnown) {
    QTemporaryDir empty;
    HunspellSpellChecker none(QStringLiteral("de-DE"), {empty.path()});
    EXPECT_FALSE(none.hasDictionary());
    EXPECT_TRUE(none.isKnownWord("Kelvara"));
    // Only distinctive shapes are then offered.
    const auto got = DictationLexicon::suggestions({"Deploy the Kelvara cluster on NovaDesk"}, {}, {}, 25,
                                                   [&](const QString& w) { return none.isKnownWord(w); });
    EXPECT_EQ(got, (QList<Suggestion>{{"NovaDesk", 1, true}}));
}

TEST(VocabularySuggestions, HistoryTextsAreTheFirst300TextClipsOutsideExcludedApps) {
    QTemporaryDir dir;
    ManualClock clock;
    UserDefaults defaults;
    HistorySearchCaches searchCaches;
    ClipboardHistoryStore store({.baseURL = dir.path() + "/Quillory", .maxItems = 1000}, clock, defaults, searchCaches);
    // Oldest first, so the newest (first in the history) is the last recorded.
    for (int i = 0; i < 305; ++i) {
        const bool excluded = i % 50 == 7;
        store.recordText(QStringLiteral("clip %1").arg(i), std::nullopt, QStringLiteral("App"),
                         excluded ? QStringLiteral("org.keepassxc.KeePassXC") : QStringLiteral("org.gnome.TextEditor"),
                         clock.now().addSecs(i));
    }
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    store.recordImage(png, {4, 4}, QStringLiteral("org.gnome.TextEditor"), clock.now().addSecs(400));
    ASSERT_EQ(store.items().size(), 306);
    ASSERT_TRUE(store.items().first().content.isImage());

    const QStringList texts = DictationVocabulary::historyTexts(store, {"org.keepassxc.KeePassXC"});
    // The first 300 clips: the image, then clips 304 … 6; of those, 257, 207, 157, 107, 57 and 7 are excluded.
    EXPECT_EQ(texts.size(), 299 - 6);
    EXPECT_EQ(texts.first(), "clip 304");
    EXPECT_EQ(texts.last(), "clip 6");
    EXPECT_FALSE(texts.contains("clip 57"));
    EXPECT_FALSE(texts.contains("clip 5"));
}
